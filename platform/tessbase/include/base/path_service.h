// Well-known paths by key.
#pragma once

#include "base/file_path.h"

namespace base {

enum BasePathKey {
  PATH_START = 0,
  DIR_CURRENT = 1,  // the working directory
  DIR_EXE = 2,      // the folder of the running executable
  DIR_MODULE = 3,   // the folder of the module holding this library
  DIR_TEMP = 4,     // the temporary folder
  FILE_EXE = 5,     // the running executable's file
  FILE_MODULE = 6,  // the module holding this library
  DIR_HOME = 7,     // the user's home folder
  PATH_END
};

}  // namespace base

class PathService {
 public:
  // False for an unknown key or when the path cannot be found.
  static bool Get(int key, base::FilePath* path);
};
