// The image loader: what it refuses, with the one-line reason, and the symbols it finds.
#include "corvane/sim/core/elf_image.hpp"

#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "target_images.hpp"

namespace corvane::sim {
namespace {

namespace fs = std::filesystem;

// A minimal ELF32 executable with one PT_LOAD segment of 8 bytes at `load_address`.
std::vector<std::uint8_t> tiny_elf(std::uint16_t machine, std::uint32_t load_address) {
  Elf32_Ehdr header{};
  std::memcpy(header.e_ident, ELFMAG, SELFMAG);
  header.e_ident[EI_CLASS] = ELFCLASS32;
  header.e_ident[EI_DATA] = ELFDATA2LSB;
  header.e_ident[EI_VERSION] = EV_CURRENT;
  header.e_type = ET_EXEC;
  header.e_machine = machine;
  header.e_version = EV_CURRENT;
  header.e_entry = load_address + 1;
  header.e_phoff = sizeof(Elf32_Ehdr);
  header.e_ehsize = sizeof(Elf32_Ehdr);
  header.e_phentsize = sizeof(Elf32_Phdr);
  header.e_phnum = 1;
  Elf32_Phdr segment{};
  segment.p_type = PT_LOAD;
  segment.p_offset = sizeof(Elf32_Ehdr) + sizeof(Elf32_Phdr);
  segment.p_vaddr = segment.p_paddr = load_address;
  segment.p_filesz = segment.p_memsz = 8;
  segment.p_flags = PF_R | PF_X;
  const std::uint32_t vectors[2] = {0x20018000, load_address + 0x101};
  std::vector<std::uint8_t> bytes(segment.p_offset + sizeof vectors);
  std::memcpy(bytes.data(), &header, sizeof header);
  std::memcpy(bytes.data() + sizeof header, &segment, sizeof segment);
  std::memcpy(bytes.data() + segment.p_offset, vectors, sizeof vectors);
  return bytes;
}

class ElfImageErrors : public ::testing::Test {
 protected:
  std::string write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path.string();
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_ = [] {
    fs::path dir = fs::temp_directory_path() / ("elf_image_test_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    return dir;
  }();
};

TEST_F(ElfImageErrors, RefusesWhatCannotRunWithOneLineNamingTheFile) {
  const std::string text = "not an image\n";
  struct Case {
    const char* name;
    std::string path;
    const char* reason;
  };
  const Case cases[] = {
      {"missing file", (dir_ / "absent.elf").string(), "cannot open: No such file or directory"},
      {"a text file", write("notes.txt", {text.begin(), text.end()}), "not an ELF file"},
      {"a 32-bit x86 ELF", write("x86.elf", tiny_elf(EM_386, 0x08000000)), "not a 32-bit ARM ELF image"},
      {"an ARM ELF without vectors in flash", write("ram.elf", tiny_elf(EM_ARM, 0x20000000)),
       "no vector table at 0x08000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      ElfImage::load(c.path);
      ADD_FAILURE() << "loaded";
    } catch (const ImageError& error) {
      EXPECT_EQ(std::string(error.what()), c.path + ": " + c.reason);
    }
  }
}

TEST_F(ElfImageErrors, AcceptsAMinimalArmImageWithVectorsInFlash) {
  const ElfImage image = ElfImage::load(write("ok.elf", tiny_elf(EM_ARM, 0x08000000)));
  ASSERT_EQ(image.segments().size(), 1u);
  EXPECT_EQ(image.segments()[0].load_address, 0x08000000u);
  EXPECT_EQ(image.segments()[0].bytes.size(), 8u);
}

TEST(ElfImageSymbols, NamesHandlersAndPrefersTheGlobalNameOverWeakAliases) {
  const std::string path = testing::target_image("unhandled_interrupt");
  ASSERT_TARGET_IMAGE_EXISTS(path);
  const ElfImage image = ElfImage::load(path);
  const auto default_handler = image.symbol_address("Default_Handler");
  const auto hard_fault = image.symbol_address("HardFault_Handler");
  ASSERT_TRUE(default_handler && hard_fault);
  EXPECT_NE(*default_handler, *hard_fault);
  EXPECT_EQ(image.symbol_at(*default_handler), "Default_Handler") << "not one of its weak IRQ aliases";
  const auto names = image.names_at(*default_handler);
  EXPECT_NE(std::find(names.begin(), names.end(), "IRQ38_Handler"), names.end());
  EXPECT_EQ(image.symbol_at(*image.symbol_address("main") + 2), "main");
  ASSERT_TRUE(image.heap_start());
  EXPECT_EQ(image.heap_start(), image.symbol_address("_end"));
}

// Linker labels have no size and are no code: neither the address they mark nor the bytes after it
// belong to them (a PC run off the end of the code, or into RAM, is in no function).
TEST(ElfImageSymbols, LabelsWithoutSizeNameNoCode) {
  const std::string path = testing::target_image("unhandled_interrupt");
  ASSERT_TARGET_IMAGE_EXISTS(path);
  const ElfImage image = ElfImage::load(path);
  for (const char* label : {"_Min_Stack_Size", "_sidata", "_estack", "_end"}) {
    SCOPED_TRACE(label);
    const auto address = image.symbol_address(label);
    ASSERT_TRUE(address.has_value());
    EXPECT_EQ(image.symbol_at(*address), "");
    EXPECT_EQ(image.symbol_at(*address + 4), "");
  }
}

TEST(ElfImageSymbols, DemanglesCppNames) {
  EXPECT_EQ(ElfImage::demangle("_ZN12_GLOBAL__N_17descendEm"),
            "(anonymous namespace)::descend(unsigned long)");
  EXPECT_EQ(ElfImage::demangle("main"), "main");
}

}  // namespace
}  // namespace corvane::sim
