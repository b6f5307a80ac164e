#include "store/id_file_cipher.h"
