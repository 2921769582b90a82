/*
 * Finds the function name for a code address by reading the symbol tables in a loaded 64-bit ELF
 * module's file. open maps the file and works out its load bias; lookup needs that mapping, turns
 * the address into a file address and copies out the name. The mapping is kept until close, the
 * destructor or an open of another module, so repeated lookups in one module map it once.
 */
#include "crash/elf_symbols.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <initializer_list>

namespace {

// Null unless `count` items of T fit between offset and the end of the image. Dividing the space
// left avoids the overflow that count * sizeof(T) could bring: with 100 bytes, offset 40 and
// 24-byte items, 60 / 24 allows 2.
template <typename T>
const T* at(const unsigned char* image, size_t size, uint64_t offset, uint64_t count = 1) {
    if (offset > size || count > (size - offset) / sizeof(T)) return nullptr;
    return reinterpret_cast<const T*>(image + offset);
}

}  // namespace

ElfSymbols::~ElfSymbols() { close(); }

void ElfSymbols::close() {
    if (image_ != nullptr) munmap(const_cast<unsigned char*>(image_), size_);
    image_ = nullptr;
    size_ = 0;
    path_ = nullptr;
}

// The kept mapping is matched by the path pointer and load address, not by the path's text. After
// a failed open nothing is mapped, and lookup returns false.
bool ElfSymbols::open(const char* path, uintptr_t loadAddress) {
    if (image_ != nullptr && path_ == path && loadAddress_ == loadAddress) return true;
    close();
    if (path == nullptr || path[0] == '\0') return false;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    // The minimum size guarantees that the header read at offset 0 below is inside the mapping.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < static_cast<off_t>(sizeof(Elf64_Ehdr))) {
        ::close(fd);
        return false;
    }
    void* mapped = mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (mapped == MAP_FAILED) return false;
    // Set before the checks that follow, so that close() can unmap the file when one fails.
    image_ = static_cast<const unsigned char*>(mapped);
    size_ = static_cast<size_t>(info.st_size);

    const auto* header = at<Elf64_Ehdr>(image_, size_, 0);
    // Both tables are indexed as plain arrays later, so the entry sizes in the file must equal the
    // struct sizes.
    if (std::memcmp(header->e_ident, ELFMAG, SELFMAG) != 0 || header->e_ident[EI_CLASS] != ELFCLASS64 ||
        header->e_phentsize != sizeof(Elf64_Phdr) || header->e_shentsize != sizeof(Elf64_Shdr)) {
        close();
        return false;
    }
    // The module is loaded at its lowest segment: the bias is what the loader added to the
    // file's addresses (0 for an executable linked at a fixed address).
    const auto* segments = at<Elf64_Phdr>(image_, size_, header->e_phoff, header->e_phnum);
    if (segments == nullptr) {
        close();
        return false;
    }
    uint64_t lowest = UINT64_MAX;
    for (int i = 0; i < header->e_phnum; ++i)
        if (segments[i].p_type == PT_LOAD && segments[i].p_vaddr < lowest) lowest = segments[i].p_vaddr;
    if (lowest == UINT64_MAX) {
        close();
        return false;
    }
    const uint64_t pageMask = ~uint64_t(0xfff);
    // Segments are mapped at page boundaries, so the lowest address is rounded down first: lowest
    // 0x1234 loaded at 0x7f0000001000 gives 0x7f0000001000 - 0x1000 = 0x7f0000000000.
    bias_ = loadAddress - static_cast<uintptr_t>(lowest & pageMask);
    path_ = path;
    loadAddress_ = loadAddress;
    return true;
}

// Picks the function with the highest start at or below the address; symbol sizes are not
// consulted. With file address 0x1250 and functions at 0x1100, 0x1200 and 0x1300, it picks 0x1200.
// On false, name and start are untouched.
bool ElfSymbols::lookup(uintptr_t address, char* name, size_t capacity, uintptr_t* start) const {
    if (image_ == nullptr || capacity == 0) return false;
    const auto* header = at<Elf64_Ehdr>(image_, size_, 0);
    const auto* sections = at<Elf64_Shdr>(image_, size_, header->e_shoff, header->e_shnum);
    if (sections == nullptr) return false;
    const uint64_t wanted = address - bias_;
    const char* best = nullptr;
    uint64_t bestValue = 0;
    // The full table first; the dynamic one names what a stripped module still exports.
    for (const uint32_t kind : {uint32_t(SHT_SYMTAB), uint32_t(SHT_DYNSYM)}) {
        for (int s = 0; s < header->e_shnum; ++s) {
            const Elf64_Shdr& table = sections[s];
            // sh_link is the index of the table's string section, so it must be in range before it
            // is used.
            if (table.sh_type != kind || table.sh_entsize != sizeof(Elf64_Sym) || table.sh_link >= header->e_shnum)
                continue;
            const Elf64_Shdr& strings = sections[table.sh_link];
            const auto* symbols = at<Elf64_Sym>(image_, size_, table.sh_offset, table.sh_size / sizeof(Elf64_Sym));
            if (symbols == nullptr || strings.sh_offset > size_ || strings.sh_size > size_ - strings.sh_offset) continue;
            const char* text = reinterpret_cast<const char*>(image_ + strings.sh_offset);
            const size_t count = table.sh_size / sizeof(Elf64_Sym);
            for (size_t i = 0; i < count; ++i) {
                const Elf64_Sym& symbol = symbols[i];
                // An undefined symbol is an import: its code lies in another module.
                if (ELF64_ST_TYPE(symbol.st_info) != STT_FUNC || symbol.st_shndx == SHN_UNDEF) continue;
                // On equal addresses the first symbol found stays.
                if (symbol.st_value > wanted || (best != nullptr && symbol.st_value <= bestValue)) continue;
                if (symbol.st_name >= strings.sh_size || text[symbol.st_name] == '\0') continue;
                // The name must end inside the table.
                if (std::memchr(text + symbol.st_name, '\0', strings.sh_size - symbol.st_name) == nullptr) continue;
                best = text + symbol.st_name;
                bestValue = symbol.st_value;
            }
        }
        // The dynamic table is searched only when no full table gave a match.
        if (best != nullptr) break;
    }
    if (best == nullptr) return false;
    size_t length = std::strlen(best);
    // A long name is cut to leave room for the NUL.
    if (length > capacity - 1) length = capacity - 1;
    std::memcpy(name, best, length);
    name[length] = '\0';
    *start = static_cast<uintptr_t>(bestValue) + bias_;
    return true;
}
