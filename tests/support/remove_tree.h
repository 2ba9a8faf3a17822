// Removes a directory tree the tests or benches made (plain files and
// folders; links are removed, never followed).
#ifndef VELTA_TESTS_REMOVE_TREE_H
#define VELTA_TESTS_REMOVE_TREE_H

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

inline void RemoveTree(const std::string& dir) {
  if (DIR* d = opendir(dir.c_str())) {
    std::vector<std::string> names;
    while (dirent* e = readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    closedir(d);
    for (const std::string& n : names) {
      const std::string p = dir + "/" + n;
      if (std::remove(p.c_str()) != 0) RemoveTree(p);
    }
  }
  rmdir(dir.c_str());
}

#endif
