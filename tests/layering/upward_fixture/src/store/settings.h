// A header of the store layer.
#pragma once
