#include "corvane/sim/core/elf_image.hpp"

#include "corvane/sim/input_file.hpp"
#include "corvane/sim/printable.hpp"

#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <unistd.h>

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <memory>

namespace corvane::sim {
namespace {

constexpr std::uint32_t kFlashBase = 0x08000000;
constexpr std::uint32_t kVectorTableMinBytes = 8;  // initial SP and the reset vector
// An image file with debug information is a few MB; no segment can exceed the 1 MB of flash.
constexpr std::uint64_t kMaxImageBytes = std::uint64_t{256} << 20;
constexpr std::uint64_t kMaxSegmentBytes = std::uint64_t{1} << 20;

// Closes the descriptor and the libelf handle however the load ends.
struct ElfFile {
  int fd = -1;
  Elf* elf = nullptr;
  ~ElfFile() {
    if (elf != nullptr) elf_end(elf);
    if (fd >= 0) close(fd);
  }
};

[[noreturn]] void fail(const std::string& path, const std::string& why) {
  throw ImageError(path + ": " + why);
}

}  // namespace

ElfImage ElfImage::load(const std::string& path) {
  ElfImage image;
  image.path_ = path;
  if (elf_version(EV_CURRENT) == EV_NONE) fail(path, "libelf is unusable");

  ElfFile file;
  try {
    file.fd = open_input_file(path, kMaxImageBytes);
  } catch (const InputFileError& error) {
    fail(path, error.what());
  }
  file.elf = elf_begin(file.fd, ELF_C_READ, nullptr);
  if (file.elf == nullptr || elf_kind(file.elf) != ELF_K_ELF) fail(path, "not an ELF file");

  GElf_Ehdr header;
  if (gelf_getehdr(file.elf, &header) == nullptr) fail(path, "not an ELF file");
  if (gelf_getclass(file.elf) != ELFCLASS32 || header.e_machine != EM_ARM) {
    fail(path, "not a 32-bit ARM ELF image");
  }
  if (header.e_type != ET_EXEC) fail(path, "not an executable image (object file or library?)");
  image.entry_ = static_cast<std::uint32_t>(header.e_entry);

  std::size_t program_headers = 0;
  if (elf_getphdrnum(file.elf, &program_headers) != 0) fail(path, "unreadable program headers");
  for (std::size_t i = 0; i < program_headers; ++i) {
    GElf_Phdr ph;
    if (gelf_getphdr(file.elf, static_cast<int>(i), &ph) == nullptr) fail(path, "unreadable program header");
    if (ph.p_type != PT_LOAD || ph.p_filesz == 0) continue;
    // Checked before the bytes are read: a segment no memory of the chip could hold is refused
    // without copying it (a sparse file may claim gigabytes).
    if (ph.p_filesz > kMaxSegmentBytes) {
      fail(path,
           "a loadable segment of " + std::to_string(ph.p_filesz) + " bytes is larger than the chip's flash");
    }
    if (ph.p_paddr + ph.p_filesz > (std::uint64_t{1} << 32)) {
      fail(path, "a loadable segment runs past the end of the 32-bit address space");
    }
    Elf_Data* data =
        elf_getdata_rawchunk(file.elf, static_cast<int64_t>(ph.p_offset), ph.p_filesz, ELF_T_BYTE);
    if (data == nullptr || data->d_buf == nullptr) fail(path, "truncated loadable segment");
    Segment segment;
    segment.load_address = static_cast<std::uint32_t>(ph.p_paddr);
    const auto* bytes = static_cast<const std::uint8_t*>(data->d_buf);
    segment.bytes.assign(bytes, bytes + ph.p_filesz);
    image.segments_.push_back(std::move(segment));
  }

  const bool has_vectors = std::any_of(image.segments_.begin(), image.segments_.end(), [](const Segment& s) {
    return s.load_address <= kFlashBase &&
           s.load_address + s.bytes.size() >= kFlashBase + kVectorTableMinBytes;
  });
  if (!has_vectors) fail(path, "no vector table at 0x08000000");

  Elf_Scn* section = nullptr;
  while ((section = elf_nextscn(file.elf, section)) != nullptr) {
    GElf_Shdr section_header;
    if (gelf_getshdr(section, &section_header) == nullptr) continue;
    std::size_t names_index = 0;
    if (elf_getshdrstrndx(file.elf, &names_index) == 0) {
      if (const char* name = elf_strptr(file.elf, names_index, section_header.sh_name)) {
        image.sections_.emplace_back(name, static_cast<std::uint32_t>(section_header.sh_addr));
      }
    }
    if (section_header.sh_type != SHT_SYMTAB) continue;
    Elf_Data* data = elf_getdata(section, nullptr);
    if (data == nullptr || section_header.sh_entsize == 0) continue;
    const std::size_t count = section_header.sh_size / section_header.sh_entsize;
    for (std::size_t i = 0; i < count; ++i) {
      GElf_Sym sym;
      if (gelf_getsym(data, static_cast<int>(i), &sym) == nullptr) continue;
      const unsigned type = GELF_ST_TYPE(sym.st_info);
      const unsigned binding = GELF_ST_BIND(sym.st_info);
      if (sym.st_shndx == SHN_UNDEF || (type != STT_FUNC && type != STT_OBJECT && type != STT_NOTYPE))
        continue;
      const char* name = elf_strptr(file.elf, section_header.sh_link, sym.st_name);
      if (name == nullptr || name[0] == '\0' || name[0] == '$') continue;  // $t/$d mapping symbols
      Symbol symbol;
      symbol.name = name;
      symbol.function = type == STT_FUNC;
      symbol.address = static_cast<std::uint32_t>(sym.st_value) & (symbol.function ? ~1u : ~0u);
      symbol.size = static_cast<std::uint32_t>(sym.st_size);
      symbol.weak = binding == STB_WEAK;
      if (binding == STB_LOCAL && !symbol.function && type != STT_NOTYPE) continue;
      image.symbols_.push_back(std::move(symbol));
    }
  }
  std::stable_sort(image.symbols_.begin(), image.symbols_.end(), [](const Symbol& a, const Symbol& b) {
    if (a.address != b.address) return a.address < b.address;
    if (a.weak != b.weak) return !a.weak;
    return a.function && !b.function;
  });
  return image;
}

std::optional<std::uint32_t> ElfImage::symbol_address(std::string_view name) const {
  for (const Symbol& symbol : symbols_) {
    if (symbol.name == name) return symbol.address;
  }
  return std::nullopt;
}

std::optional<std::uint32_t> ElfImage::section_address(std::string_view name) const {
  for (const auto& [section, address] : sections_) {
    if (section == name) return address;
  }
  return std::nullopt;
}

std::optional<std::uint32_t> ElfImage::heap_start() const {
  if (const auto end = symbol_address("_end")) return end;
  if (const auto reservation = section_address("._user_heap_stack")) return reservation;
  if (const auto ebss = symbol_address("_ebss")) return (*ebss + 7u) & ~7u;
  return std::nullopt;
}

std::string ElfImage::demangle(std::string_view name) {
  const std::string mangled(name);
  int status = 0;
  char* readable = abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status);
  // The name comes from the image, which anyone may have made: it is printed escaped and bounded.
  std::string result = printable_name(status == 0 && readable != nullptr ? std::string_view(readable) : name);
  std::free(readable);
  return result;
}

std::vector<std::string_view> ElfImage::names_at(std::uint32_t address) const {
  std::vector<std::string_view> names;
  address &= ~1u;
  for (const Symbol& symbol : symbols_) {
    if (symbol.address == address) names.push_back(symbol.name);
  }
  return names;
}

std::string_view ElfImage::symbol_at(std::uint32_t address) const {
  address &= ~1u;
  // Only functions name code: a data object or a linker label (`_end`, `_estack`, `_etext`, the
  // absolute `_Min_Stack_Size`) marks an address, it does not own the bytes after it.
  auto after = std::upper_bound(symbols_.begin(), symbols_.end(), address,
                                [](std::uint32_t a, const Symbol& s) { return a < s.address; });
  while (after != symbols_.begin() && !std::prev(after)->function) --after;
  if (after == symbols_.begin()) return {};
  // The last function starting at or below the address; among several there, the first in sort
  // order (global before weak).
  const std::uint32_t start = std::prev(after)->address;
  auto first = std::lower_bound(symbols_.begin(), after, start,
                                [](const Symbol& s, std::uint32_t a) { return s.address < a; });
  for (auto it = first; it != after; ++it) {
    if (!it->function) continue;
    // A function without a size (crtbegin's helpers) reaches to the next symbol; a sized one must
    // contain the address.
    if (it->size == 0 || address < it->address + it->size) return it->name;
  }
  return {};
}

}  // namespace corvane::sim
