#include "files/place.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <utility>

#include "platform/sys.h"

namespace dos {

Folder::Folder(Folder&& other) noexcept
    : dir_(std::exchange(other.dir_, {})),
      name_(std::move(other.name_)),
      id_(other.id_),
      spellings_(std::move(other.spellings_)),
      listed_(std::exchange(other.listed_, false)) {}

Folder& Folder::operator=(Folder&& other) noexcept {
    if (this != &other) {
        close();
        dir_ = std::exchange(other.dir_, {});
        name_ = std::move(other.name_);
        id_ = other.id_;
        spellings_ = std::move(other.spellings_);
        listed_ = std::exchange(other.listed_, false);
    }
    return *this;
}

Folder::~Folder() {
    close();
}

void Folder::close() {
    sys::close_dir(dir_);
    spellings_.reset();
    listed_ = false;
}

bool Folder::open(const std::string& dir) {
    close();
    name_ = dir;
    id_ = {};
    return sys::open_dir(dir.empty() ? dir : resolve(dir), dir_, id_);
}

const Spellings* Folder::listing() const {
    if (!listed_) {
        listed_ = true;
        auto spellings = std::make_unique<Spellings>();
        if (spellings->read(dir_)) spellings_ = std::move(spellings);
    }
    return spellings_.get();
}

std::string Folder::stored(const std::string& base) const {
    if (base.empty() || base == "." || base == "..") return base;
    // Several parts: only the current directory's names have them.
    for (const char c : base)
        if (sys::is_separator(c)) return held() ? base : resolve(base);
    if (sys::case_blind()) {
        if (absent(base)) return base;
        std::string found;
        return sys::stored_spelling(dir_, base, found) ? found : base;
    }
    if (listed_) {
        const Spellings* spellings = listing();
        if (spellings != nullptr) return spellings->stored(base);
    }
    if (sys::entry_info(dir_, base, false).exists) return base;
    const Spellings* spellings = listing();
    return spellings != nullptr ? spellings->stored(base) : base;
}

bool Folder::absent(const std::string& base) const {
    if (!listed_ || !spellings_) return false;
    if (!sys::case_blind()) return !spellings_->has(base);
    // Where the system matches names itself, the listing answers only for
    // plain names (ASCII letters, digits, "-", "_" and dots, no dot last): the
    // system folds their case as the listing does, and reaches no other file
    // by them (as by a trailing dot or space, or a stream's colon).
    const bool plain =
        !base.empty() && base.back() != '.' && std::all_of(base.begin(), base.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                   c == '.' || c == '-' || c == '_';
        });
    return plain && spellings_->matches_none(base);
}

void Folder::made(const std::string& base) const noexcept {
    if (!spellings_) return;
    try {
        spellings_->add(base);
    } catch (const std::bad_alloc&) {
        spellings_.reset();
        listed_ = false;
    }
}

void Folder::gone(const std::string& base) const noexcept {
    if (!spellings_) return;
    try {
        spellings_->erase(base);
    } catch (const std::bad_alloc&) {
        spellings_.reset();
        listed_ = false;
    }
}

Place place_in(const Folder& folder, const std::string& name) {
    // The current directory unheld reaches a name of several parts itself.
    const std::size_t skip = folder.held() ? directory_of(name).size() : 0;
    return {&folder, folder.stored(name.substr(skip)), name};
}

}  // namespace dos
