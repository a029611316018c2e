// Read-only view of an ELF file through elfutils libelf: sections, symbols, program headers.
#ifndef CORVANE_TESTS_IMAGE_ELF_FILE_H
#define CORVANE_TESTS_IMAGE_ELF_FILE_H

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct ElfSection {
  std::string name;
  uint64_t address = 0;
  uint64_t size = 0;
  uint32_t type = 0;
  uint64_t flags = 0;
  uint64_t alignment = 0;
  std::vector<uint8_t> bytes;  // empty for SHT_NOBITS
};

struct ElfSymbol {
  uint64_t value = 0;
  uint64_t size = 0;
  unsigned type = 0;        // STT_*
  unsigned binding = 0;     // STB_*
  unsigned visibility = 0;  // STV_*
  uint16_t section = 0;     // SHN_UNDEF when the file only refers to it
};

struct ElfSegment {
  uint32_t type = 0;
  uint64_t virtual_address = 0;
  uint64_t physical_address = 0;
  uint64_t memory_size = 0;
};

class ElfFile {
 public:
  // Loads the whole file; on failure error() says why and everything else is empty.
  explicit ElfFile(const std::string& path);

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

  uint16_t file_type() const { return file_type_; }  // ET_EXEC, ET_REL
  uint16_t machine() const { return machine_; }
  uint64_t entry() const { return entry_; }
  const std::vector<ElfSection>& sections() const { return sections_; }
  const std::vector<ElfSegment>& segments() const { return segments_; }

  const ElfSection* section(const std::string& name) const;
  // Global and weak symbols win over local ones of the same name.
  std::optional<ElfSymbol> symbol(const std::string& name) const;
  // Load (physical) address of an allocated section, from the program header that holds it.
  std::optional<uint64_t> load_address(const ElfSection& section) const;

 private:
  std::string error_;
  uint16_t file_type_ = 0;
  uint16_t machine_ = 0;
  uint64_t entry_ = 0;
  std::vector<ElfSection> sections_;
  std::vector<ElfSegment> segments_;
  std::map<std::string, ElfSymbol> symbols_;
};

// The firmware image the tests read, and a message telling how to produce it when it is missing.
std::string firmware_dir();
const ElfFile& firmware_image();
std::string missing_image_message(const ElfFile& image);

#endif
