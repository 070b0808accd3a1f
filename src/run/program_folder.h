// The folder of the running program, ending in a path separator ("" when unknown).
#pragma once

#include <string>

std::string ProgramFolder();

// The folder part of `path` up to and including its last separator ("" when it has none).
std::string FolderOf(const std::string& path);

// `folder` ending in a path separator of the platform (one it already ends in is kept;
// "", the current folder, stays "").
std::string EndWithSeparator(std::string folder);
