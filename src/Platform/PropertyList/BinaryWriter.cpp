// The binary property-list writer ("bplist00"). Written here rather than taken from
// libplist, whose writer looks every object up in a small fixed hash table to share
// equal values: an envelope of a few minutes (hundreds of thousands of reals) took many
// times longer to write than its audio took to decode. Objects are written as they come,
// without sharing, which the format allows.
//
// Layout: "bplist00", the objects, a table of their offsets, and a 32-byte trailer.
// Every number is big-endian. An object refers to others by their index in the offset
// table; containers are numbered before their contents, and objects are written in the
// order of their numbers.

#include <cstring>
#include <deque>
#include <vector>

#include "Platform/PropertyList/PropertyList.h"
#include "Platform/Text/Text.h"

namespace dz::propertylist {

namespace {

using K = PropertyListError::Kind;

int bytesFor(std::uint64_t largest) {
    if (largest <= 0xFF) return 1;
    if (largest <= 0xFFFF) return 2;
    if (largest <= 0xFFFFFFFFu) return 4;
    return 8;
}

// A real that a float holds exactly is written in four bytes, any other in eight.
bool fitsFloat(double d) { return static_cast<double>(static_cast<float>(d)) == d; }

int realLength(double d) { return fitsFloat(d) ? 5 : 9; }

void putBigEndian(std::uint8_t* out, std::uint64_t value, int byteCount) {
    for (int i = byteCount - 1; i >= 0; --i) *out++ = static_cast<std::uint8_t>(value >> (8 * i));
}

void putBigEndian(Data& out, std::uint64_t value, int byteCount) {
    out.resize(out.size() + static_cast<std::size_t>(byteCount));
    putBigEndian(out.data() + out.size() - byteCount, value, byteCount);
}

// Bytes handed on in pieces of about this size when they go to a sink.
constexpr std::size_t kPieceLength = 64 * 1024;

class Writer {
public:
    // Without a sink, write() returns the whole property list; with one, it hands the
    // bytes to it in pieces and returns nothing.
    explicit Writer(const Sink* sink) : sink_(sink) {}

    Data write(const Value& root) {
        number(root);
        refSize_ = bytesFor(objectCount_ - 1);
        // Room for what an object of a long series takes (the reference to it, a marker and
        // a four-byte real, its offset), so that the buffer does not move again and again.
        out_.reserve(sink_ ? 2 * kPieceLength
                           : 1024 + objectCount_ * static_cast<std::size_t>(refSize_ + 5 + 4));
        out_.assign({'b', 'p', 'l', 'i', 's', 't', '0', '0'});
        for (Entry& entry : objects_) {
            entry.offset = position();
            object(entry);
            handOnPiece();
        }
        const std::uint64_t tableOffset = position();
        const int offsetSize = bytesFor(tableOffset);
        const auto put = [&](std::uint64_t offset) {
            putBigEndian(out_, offset, offsetSize);
            handOnPiece();
        };
        for (const Entry& entry : objects_) {
            put(entry.offset);
            // The reals of a packed series follow their array one after the other.
            if (const auto* reals = std::get_if<Reals32>(&entry.value->content)) {
                std::uint64_t offset = entry.contentOffset;
                for (float value : *reals) {
                    put(offset);
                    offset += static_cast<std::uint64_t>(realLength(static_cast<double>(value)));
                }
            }
        }
        out_.insert(out_.end(), 6, 0);  // unused, then the sort version
        out_.push_back(static_cast<std::uint8_t>(offsetSize));
        out_.push_back(static_cast<std::uint8_t>(refSize_));
        putBigEndian(out_, objectCount_, 8);
        putBigEndian(out_, 0, 8);  // the top object is the first
        putBigEndian(out_, tableOffset, 8);
        if (sink_) {
            (*sink_)(out_);
            return {};
        }
        return std::move(out_);
    }

private:
    struct Entry {
        const Value* value;
        std::uint64_t index;          // its object number
        std::size_t firstChild;       // index in children_ of its contents' object numbers
        std::uint64_t offset = 0;         // where it is written
        std::uint64_t contentOffset = 0;  // a packed series: where its first real is written
    };

    // Numbers the value and everything in it; containers before their contents. The reals
    // of a packed series get the numbers right after their array's and no entry of their
    // own: they are written with the array.
    std::uint64_t number(const Value& value) {
        const std::uint64_t index = objectCount_++;
        objects_.push_back({&value, index, children_.size(), 0, 0});
        if (const auto* reals = std::get_if<Reals32>(&value.content)) {
            objectCount_ += reals->size();
        } else if (const auto* array = std::get_if<Array>(&value.content)) {
            const std::size_t first = children_.size();
            children_.resize(first + array->size());
            for (std::size_t i = 0; i < array->size(); ++i) children_[first + i] = number((*array)[i]);
        } else if (const auto* dictionary = std::get_if<Dictionary>(&value.content)) {
            const std::size_t first = children_.size();
            children_.resize(first + 2 * dictionary->size());
            for (std::size_t i = 0; i < dictionary->size(); ++i) {
                keys_.emplace_back((*dictionary)[i].first);
                children_[first + i] = number(keys_.back());
            }
            for (std::size_t i = 0; i < dictionary->size(); ++i)
                children_[first + dictionary->size() + i] = number((*dictionary)[i].second);
        }
        return index;
    }

    void marker(std::uint8_t kind, std::uint64_t count) {
        if (count < 15) {
            out_.push_back(static_cast<std::uint8_t>(kind | count));
            return;
        }
        out_.push_back(static_cast<std::uint8_t>(kind | 0x0F));
        integer(static_cast<std::int64_t>(count));
    }

    void integer(std::int64_t n) {
        // Negative numbers take all eight bytes, which readers take as signed.
        const int size = n < 0 ? 8 : bytesFor(static_cast<std::uint64_t>(n));
        out_.push_back(static_cast<std::uint8_t>(0x10 | (size == 1 ? 0 : size == 2 ? 1 : size == 4 ? 2 : 3)));
        putBigEndian(out_, static_cast<std::uint64_t>(n), size);
    }

    void real(double d) {
        if (fitsFloat(d)) {
            const auto f = static_cast<float>(d);
            std::uint32_t bits = 0;
            std::memcpy(&bits, &f, 4);
            std::uint8_t* at = grow(5);
            at[0] = 0x22;
            putBigEndian(at + 1, bits, 4);
        } else {
            std::uint64_t bits = 0;
            std::memcpy(&bits, &d, 8);
            std::uint8_t* at = grow(9);
            at[0] = 0x23;
            putBigEndian(at + 1, bits, 8);
        }
    }

    // The array object, then each real as an object of its own, as an Array of them is.
    void reals(const Reals32& values, Entry& entry) {
        marker(0xA0, values.size());
        std::uint8_t* at = grow(values.size() * static_cast<std::size_t>(refSize_));
        for (std::size_t i = 0; i < values.size(); ++i) {
            putBigEndian(at, entry.index + 1 + i, refSize_);
            at += refSize_;
        }
        handOnPiece();
        entry.contentOffset = position();
        for (float value : values) {
            real(static_cast<double>(value));
            handOnPiece();
        }
    }

    // Where the next byte goes in the whole property list.
    std::uint64_t position() const { return handedOn_ + out_.size(); }

    // Between objects: a full piece goes to the sink.
    void handOnPiece() {
        if (!sink_ || out_.size() < kPieceLength) return;
        (*sink_)(out_);
        handedOn_ += out_.size();
        out_.clear();
    }

    // Room for `count` more bytes at the end; the pointer holds until the next growth.
    std::uint8_t* grow(std::size_t count) {
        out_.resize(out_.size() + count);
        return out_.data() + out_.size() - count;
    }

    void string(const std::string& s) {
        if (s.find('\0') != std::string::npos)
            throw PropertyListError(K::unsupported, "a property-list text holds a NUL character");
        bool ascii = true;
        for (unsigned char c : s) ascii = ascii && c < 0x80;
        if (ascii) {
            marker(0x50, s.size());
            out_.insert(out_.end(), s.begin(), s.end());
            return;
        }
        std::vector<std::uint16_t> units;
        for (char32_t c : text::unicodeScalars(s)) {
            if (c >= 0x10000) {
                c -= 0x10000;
                units.push_back(static_cast<std::uint16_t>(0xD800 + (c >> 10)));
                units.push_back(static_cast<std::uint16_t>(0xDC00 + (c & 0x3FF)));
            } else {
                units.push_back(static_cast<std::uint16_t>(c));
            }
        }
        marker(0x60, units.size());
        for (std::uint16_t u : units) putBigEndian(out_, u, 2);
    }

    void references(std::size_t first, std::size_t count) {
        std::uint8_t* at = grow(count * static_cast<std::size_t>(refSize_));
        for (std::size_t i = 0; i < count; ++i) {
            putBigEndian(at, children_[first + i], refSize_);
            at += refSize_;
        }
    }

    void object(Entry& entry) {
        const auto& content = entry.value->content;
        if (const auto* b = std::get_if<bool>(&content)) {
            out_.push_back(*b ? 0x09 : 0x08);
        } else if (const auto* n = std::get_if<std::int64_t>(&content)) {
            integer(*n);
        } else if (const auto* d = std::get_if<double>(&content)) {
            real(*d);
        } else if (const auto* s = std::get_if<std::string>(&content)) {
            string(*s);
        } else if (const auto* data = std::get_if<Data>(&content)) {
            marker(0x40, data->size());
            out_.insert(out_.end(), data->begin(), data->end());
        } else if (const auto* array = std::get_if<Array>(&content)) {
            marker(0xA0, array->size());
            references(entry.firstChild, array->size());
        } else if (const auto* dictionary = std::get_if<Dictionary>(&content)) {
            marker(0xD0, dictionary->size());
            references(entry.firstChild, 2 * dictionary->size());
        } else if (const auto* reals32 = std::get_if<Reals32>(&content)) {
            reals(*reals32, entry);
        }
    }

    const Sink* sink_;
    std::uint64_t handedOn_ = 0;  // bytes already given to the sink
    std::vector<Entry> objects_;
    std::uint64_t objectCount_ = 0;
    std::vector<std::uint64_t> children_;
    std::deque<Value> keys_;  // dictionary keys as text objects; a deque keeps their addresses
    int refSize_ = 1;
    Data out_;
};

}  // namespace

Data encodeBinary(const Value& value) { return Writer(nullptr).write(value); }

void encodeBinary(const Value& value, const Sink& sink) { Writer(&sink).write(value); }

}  // namespace dz::propertylist
