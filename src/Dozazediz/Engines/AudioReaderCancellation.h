#pragma once
// Stops a running audio reader from outside its reading loop. The reading thread
// installs its reader and clears it before the reader goes away; any thread may cancel,
// at any time: a reader installed after cancel() is stopped as soon as it is installed.
//
// The lock guards the reader and the flag; cancelReading() only sets the reader's flag,
// so it is called under the lock and never reaches a reader that is being destroyed.

#include <mutex>

#include "Platform/Media/AudioReader.h"

namespace dz::engines {

class AudioReaderCancellation {
public:
    void install(media::AudioReader& reader);
    // Forgets the reader when it is the installed one.
    void clear(media::AudioReader& reader);
    void cancel();

private:
    std::mutex lock_;
    media::AudioReader* reader_ = nullptr;
    bool isCancelled_ = false;
};

// Installs a reader for the lifetime of the holder.
class InstalledReader {
public:
    InstalledReader(AudioReaderCancellation& cancellation, media::AudioReader& reader)
        : cancellation_(cancellation), reader_(reader) {
        cancellation_.install(reader_);
    }
    ~InstalledReader() { cancellation_.clear(reader_); }
    InstalledReader(const InstalledReader&) = delete;
    InstalledReader& operator=(const InstalledReader&) = delete;

private:
    AudioReaderCancellation& cancellation_;
    media::AudioReader& reader_;
};

}  // namespace dz::engines
