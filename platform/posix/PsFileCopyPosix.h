// The byte copy beneath the staged attachment on POSIX: the whole content of one open
// regular file into another, by the kernel where it can, by reads and writes where the
// kernel refuses.
#pragma once

#include "PsPlatformFiles.h"

enum class TPsFileCopyWay {
  Kernel,  // a reflink where the file system shares blocks, else copy_file_range; reads
           // and writes for what the kernel refuses
  Plain    // reads and writes only
};

// Copies the whole of source (a regular file open for reading, at its start) into target
// (an empty file open for writing, at its start); both stay open, their offsets are left
// anywhere. stopAsked is asked between blocks (at most 16 MiB each). True when every byte up
// to the source's end arrived; false on a failure, with errno telling why, or when stopAsked
// stopped it (errno ECANCELED); the target then holds a part and is the caller's to remove.
bool CopyFileContent(int source, int target, TPsFileCopyWay way = TPsFileCopyWay::Kernel,
                     const TStopAsked& stopAsked = {});
