// Any bytes as a length-prefixed file: decoding never reads past the data, and what decodes
// encodes back to the same bytes; through the files too.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/Files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::filesystem::path root = [] {
        std::string tmpl = (std::filesystem::temp_directory_path() / "fuzz-lp-XXXXXX").string();
        return std::filesystem::path(::mkdtemp(tmpl.data()));
    }();
    static rt::Files files(rt::FolderRoots::under(root));
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto text = rt::decodeLengthPrefixed(bytes);
    if (text) {
        auto again = rt::encodeLengthPrefixed(*text);
        if (!again || bytes.substr(0, again->size()) != *again) std::abort();
    }
    if (!files.writeBytes(rt::Folder::App, "privacyPolicyQuillmora/privacypolicy.ptx", data, size).ok) std::abort();
    auto read = files.readText(rt::Folder::App, "privacyPolicyQuillmora/privacypolicy.ptx");
    if (read.has_value() != text.has_value() || (read && *read != *text)) std::abort();
    return 0;
}
