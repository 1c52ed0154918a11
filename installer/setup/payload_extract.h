#pragma once
// Unpacking a 7z archive in memory, item by item in archive order: names,
// folder flags, modes and bytes go to a CDiskOutputer, then its progress.
//
// Each item is held in memory whole while it is written (a failed write is
// tried again from it). Decoding runs on the calling thread and a writer
// thread writes the decoded items in order meanwhile; the items decoded and
// not yet written stay within the size of the largest item plus 32 MiB (an
// item that does not fit waits until the writer has caught up). Progress is
// reported on the calling thread as each item is decoded; the result once
// every item is written. Item names are the archive's own, as UTF-8,
// whatever the process's locale.
#include <cstddef>
#include <string>

class CDiskOutputer;
class PayloadResource;
class QvThread;

// `worker` (when given) is polled for its stop flag after each item. True
// when every item was handled; false on a decoding error, a refused item, a
// failed write or a stop. failedItem (when given) receives the name of the
// item that was refused or could not be written, and stays empty otherwise.
bool extractArchive(const void* data, std::size_t size, CDiskOutputer& outputer,
                    const QvThread* worker, std::string* failedItem = nullptr);
// The same for a mapped payload, whose pages are given back once read.
bool extractArchive(const PayloadResource& payload, CDiskOutputer& outputer, const QvThread* worker,
                    std::string* failedItem = nullptr);
