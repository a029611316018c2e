/*
 * Reads an ELF file once, in the constructor, and copies what the tests need into plain vectors
 * and a map; the libelf handle and the descriptor are closed before it returns. The lookups then
 * search those copies, so they need no open file. A failed load leaves a text in error_ and the
 * rest empty, so callers check ok() before they trust a lookup. The functions at the end give the
 * tests one shared firmware image.
 */
#include "elf_file.h"

#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <unistd.h>

#include <cstring>

ElfFile::ElfFile(const std::string& path) {
  // libelf requires this call before its other functions, to agree on the ELF version.
  if (elf_version(EV_CURRENT) == EV_NONE) {
    error_ = "libelf is out of date";
    return;
  }
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) {
    error_ = path + ": " + std::strerror(errno);
    return;
  }
  Elf* elf = elf_begin(fd, ELF_C_READ, nullptr);
  GElf_Ehdr header;
  size_t string_section = 0;
  if (elf == nullptr || elf_kind(elf) != ELF_K_ELF || gelf_getehdr(elf, &header) == nullptr ||
      elf_getshdrstrndx(elf, &string_section) != 0) {
    // With -1 elf_errmsg returns a text even when libelf recorded no error, as for a file of
    // another kind; with 0 it could return null, which cannot be appended.
    error_ = path + ": not a readable ELF file (" + elf_errmsg(-1) + ")";
    if (elf != nullptr) elf_end(elf);
    close(fd);
    return;
  }
  file_type_ = header.e_type;
  machine_ = header.e_machine;
  entry_ = header.e_entry;

  size_t segment_count = 0;
  elf_getphdrnum(elf, &segment_count);
  for (size_t i = 0; i < segment_count; ++i) {
    GElf_Phdr ph;
    if (gelf_getphdr(elf, static_cast<int>(i), &ph) != nullptr) {
      segments_.push_back({ph.p_type, ph.p_vaddr, ph.p_paddr, ph.p_memsz});
    }
  }

  // Symbol tables are set aside here and read after the section pass.
  std::vector<std::pair<Elf_Scn*, GElf_Shdr>> symbol_tables;
  for (Elf_Scn* scn = elf_nextscn(elf, nullptr); scn != nullptr; scn = elf_nextscn(elf, scn)) {
    GElf_Shdr sh;
    if (gelf_getshdr(scn, &sh) == nullptr) continue;
    ElfSection section;
    const char* name = elf_strptr(elf, string_section, sh.sh_name);
    section.name = name != nullptr ? name : "";
    section.address = sh.sh_addr;
    section.size = sh.sh_size;
    section.type = sh.sh_type;
    section.flags = sh.sh_flags;
    section.alignment = sh.sh_addralign;
    // A SHT_NOBITS section such as .bss takes no room in the file: size keeps its extent in memory
    // while bytes stays empty.
    if (sh.sh_type != SHT_NOBITS) {
      if (Elf_Data* data = elf_getdata(scn, nullptr); data != nullptr && data->d_buf != nullptr) {
        const auto* begin = static_cast<const uint8_t*>(data->d_buf);
        section.bytes.assign(begin, begin + data->d_size);
      }
    }
    if (sh.sh_type == SHT_SYMTAB) symbol_tables.emplace_back(scn, sh);
    sections_.push_back(std::move(section));
  }

  for (auto& [scn, sh] : symbol_tables) {
    Elf_Data* data = elf_getdata(scn, nullptr);
    // A zero entry size would make the division below divide by zero.
    if (data == nullptr || sh.sh_entsize == 0) continue;
    const size_t count = sh.sh_size / sh.sh_entsize;
    for (size_t i = 0; i < count; ++i) {
      GElf_Sym sym;
      if (gelf_getsym(data, static_cast<int>(i), &sym) == nullptr) continue;
      // Symbol names live in the string table that sh_link points to, not in the one that holds
      // the section names.
      const char* name = elf_strptr(elf, sh.sh_link, sym.st_name);
      if (name == nullptr || *name == '\0') continue;
      ElfSymbol symbol{sym.st_value,
                       sym.st_size,
                       static_cast<unsigned>(GELF_ST_TYPE(sym.st_info)),
                       static_cast<unsigned>(GELF_ST_BIND(sym.st_info)),
                       static_cast<unsigned>(GELF_ST_VISIBILITY(sym.st_other)),
                       sym.st_shndx};
      auto [it, inserted] = symbols_.emplace(name, symbol);
      // The first symbol of a name stays, unless it is local and a later one is not. A local "x"
      // followed by a global "x" ends as the global one, in the other order the global one stays,
      // and of two locals the first is kept.
      if (!inserted && it->second.binding == STB_LOCAL && symbol.binding != STB_LOCAL) it->second = symbol;
    }
  }
  elf_end(elf);
  close(fd);
}

// The pointer refers into sections_, so it is valid only as long as this ElfFile lives.
const ElfSection* ElfFile::section(const std::string& name) const {
  for (const ElfSection& s : sections_) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

std::optional<ElfSymbol> ElfFile::symbol(const std::string& name) const {
  const auto it = symbols_.find(name);
  if (it == symbols_.end()) return std::nullopt;
  return it->second;
}

std::optional<uint64_t> ElfFile::load_address(const ElfSection& section) const {
  for (const ElfSegment& seg : segments_) {
    // The end is exclusive, and only the section's start is tested. With a segment at virtual
    // 0x20000000 and physical 0x08001000, a section at 0x20000010 loads at 0x08001010.
    if (seg.type == PT_LOAD && section.address >= seg.virtual_address &&
        section.address < seg.virtual_address + seg.memory_size) {
      return seg.physical_address + (section.address - seg.virtual_address);
    }
  }
  return std::nullopt;
}

std::string firmware_dir() { return CORVANE_FIRMWARE_DIR; }

const ElfFile& firmware_image() {
  // Loaded on the first call and kept for the whole process, so a failed load also stays until the
  // test program is started again.
  static const ElfFile image(firmware_dir() + "/corvane.elf");
  return image;
}

std::string missing_image_message(const ElfFile& image) {
  return "the firmware image could not be read (" + image.error() +
         "); build it first: cmake --preset firmware && cmake --build --preset firmware";
}
