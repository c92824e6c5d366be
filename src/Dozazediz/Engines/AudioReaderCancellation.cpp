/*
 * Keeps the installed reader and a one-way cancelled flag under one mutex; clear() ignores any
 * reader but the installed one, so a late clear cannot drop a newer reader.
 */
#include "Dozazediz/Engines/AudioReaderCancellation.h"

namespace dz::engines {

void AudioReaderCancellation::install(media::AudioReader& reader) {
    std::lock_guard guard(lock_);
    reader_ = &reader;
    if (isCancelled_) reader.cancelReading();
}

void AudioReaderCancellation::clear(media::AudioReader& reader) {
    std::lock_guard guard(lock_);
    if (reader_ == &reader) reader_ = nullptr;
}

void AudioReaderCancellation::cancel() {
    std::lock_guard guard(lock_);
    isCancelled_ = true;
    if (reader_ != nullptr) reader_->cancelReading();
}

}  // namespace dz::engines
