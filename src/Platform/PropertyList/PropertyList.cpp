/*
 * Reads a binary or XML property list into the Value tree: decode hands the bytes to libplist,
 * takes ownership of the root node so the whole tree is freed on return or throw, and fromNode
 * walks it recursively, copying each boolean, integer, real, text, data, array and dictionary node
 * into a Value. Any other node kind throws unsupported, and nesting beyond 512 levels throws
 * unreadable.
 */
#include "Platform/PropertyList/PropertyList.h"

#include <plist/plist.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

namespace dz::propertylist {

namespace {

using K = PropertyListError::Kind;

// Frees a libplist node with everything under it, so owning the root is enough to release the
// whole tree, also when fromNode throws partway.
struct NodeDeleter {
    void operator()(void* node) const noexcept { plist_free(node); }
};
using Node = std::unique_ptr<void, NodeDeleter>;

Value fromNode(plist_t node, int depth) {
    // Deep nesting is no record of ours; refuse it before the stack runs out.
    if (depth > 512) throw PropertyListError(K::unreadable, "property list nested too deeply");
    switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            std::uint8_t b = 0;
            plist_get_bool_val(node, &b);
            return Value(b != 0);
        }
        case PLIST_UINT: {
            std::uint64_t n = 0;
            plist_get_uint_val(node, &n);
            // The conversion is modular, so an unsigned value above the signed maximum comes back
            // negative: 2^64 - 1 gives -1.
            return Value(static_cast<std::int64_t>(n));
        }
        case PLIST_REAL: {
            double d = 0;
            plist_get_real_val(node, &d);
            return Value(d);
        }
        case PLIST_STRING: {
            std::uint64_t length = 0;
            const char* text = plist_get_string_ptr(node, &length);
            // A null pointer gives an empty text rather than a std::string built from null.
            return Value(std::string(text != nullptr ? text : "", text != nullptr ? length : 0));
        }
        case PLIST_DATA: {
            std::uint64_t length = 0;
            const char* bytes = plist_get_data_ptr(node, &length);
            const auto* begin = reinterpret_cast<const std::uint8_t*>(bytes);
            return Value(bytes != nullptr ? Data(begin, begin + length) : Data{});
        }
        case PLIST_ARRAY: {
            Array out;
            out.reserve(plist_array_get_size(node));
            // Through the iterator: fetching item i walks the list from its start.
            plist_array_iter iter = nullptr;
            plist_array_new_iter(node, &iter);
            // The iterator is freed on every way out, including when a nested fromNode throws.
            std::unique_ptr<void, decltype(&std::free)> iterOwner(iter, &std::free);
            for (;;) {
                plist_t item = nullptr;
                plist_array_next_item(node, iter, &item);
                // A null item marks the end of the array.
                if (item == nullptr) break;
                out.push_back(fromNode(item, depth + 1));
            }
            return Value(std::move(out));
        }
        case PLIST_DICT: {
            Dictionary out;
            out.reserve(plist_dict_get_size(node));
            plist_dict_iter iter = nullptr;
            plist_dict_new_iter(node, &iter);
            std::unique_ptr<void, decltype(&std::free)> iterOwner(iter, &std::free);
            for (;;) {
                char* key = nullptr;
                plist_t item = nullptr;
                plist_dict_next_item(node, iter, &key, &item);
                // The key is owned before the end check, so one handed back with a null item is
                // freed too.
                std::unique_ptr<char, decltype(&std::free)> keyOwner(key, &std::free);
                if (item == nullptr) break;
                out.emplace_back(key != nullptr ? std::string(key) : std::string(), fromNode(item, depth + 1));
            }
            return Value(std::move(out));
        }
        default:
            throw PropertyListError(K::unsupported, "property list holds a date or a UID");
    }
}

}  // namespace

Value decode(std::span<const std::uint8_t> bytes) {
    // libplist takes a 32-bit length; without this check a cast of 2^32 + 10 bytes would read only
    // the first 10.
    if (bytes.size() > std::numeric_limits<std::uint32_t>::max())
        throw PropertyListError(K::unreadable, "property list too large");
    plist_t root = nullptr;
    plist_from_memory(reinterpret_cast<const char*>(bytes.data()), static_cast<std::uint32_t>(bytes.size()), &root);
    // A null root means libplist read neither the binary nor the XML form.
    if (root == nullptr) throw PropertyListError(K::unreadable, "not a readable property list");
    Node owner(root);
    return fromNode(root, 0);
}

}  // namespace dz::propertylist
