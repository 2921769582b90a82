// Names the function around an address from a loaded module's own file, for the crash report:
// the module is mapped read-only with mmap and its symbol tables (.symtab, then .dynsym) are
// searched for the nearest function that starts at or before the address. No allocation and no
// lock: it is called inside a fatal signal's handler, where the allocator may be damaged or held
// by the faulting thread.
#pragma once

#include <cstddef>
#include <cstdint>

// A module's file, mapped for the lookups of one stack walk.
class ElfSymbols {
public:
    ElfSymbols() = default;
    ~ElfSymbols();
    ElfSymbols(const ElfSymbols&) = delete;
    ElfSymbols& operator=(const ElfSymbols&) = delete;

    // Maps the file at `path`, loaded at `loadAddress` (dladdr's dli_fbase); keeps the mapping
    // when it is that file already. False when it cannot be read as an ELF file of this machine.
    bool open(const char* path, uintptr_t loadAddress);

    // The function that `address` (in memory) lies in: its name copied to `name` (cut to
    // `capacity` - 1 bytes) and its start in memory. False when no function precedes it.
    bool lookup(uintptr_t address, char* name, size_t capacity, uintptr_t* start) const;

private:
    void close();

    const unsigned char* image_ = nullptr;
    size_t size_ = 0;
    const char* path_ = nullptr;  // dladdr's text, which lives as long as the module
    uintptr_t loadAddress_ = 0;
    uintptr_t bias_ = 0;  // memory address minus the file's virtual address
};
