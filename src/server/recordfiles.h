// The records folder's upkeep.
#pragma once

#include <cstddef>
#include <string>

// Deletes the *.zfr files in dir last written more than `days` days ago; other
// files are left alone. False with the reason when the folder cannot be read.
bool removeOldRecords(const std::string& dir, unsigned days, size_t& removed, std::string& error);
