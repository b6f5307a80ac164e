// A header of the lowest layer.
#pragma once
