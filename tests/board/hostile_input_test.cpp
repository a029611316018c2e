// Whatever a user hands the simulator (a malformed image, a scenario that is no scenario, a file
// that is no file, a duration that overflows, a stdout that cannot take the console), it exits with
// a documented code and one line saying why: never a signal, a hang or a sanitizer report. The
// malformed files are generated here, each small enough to show its defect.
#include <elf.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sim_run.hpp"
#include "target_images.hpp"

namespace {

namespace fs = std::filesystem;

struct Segment {
  std::uint32_t address;
  std::uint32_t bytes;  // p_filesz; the file holds that many bytes unless `truncate` says otherwise
};

constexpr std::uint32_t kFlash = 0x08000000;
constexpr std::uint32_t kUsart2 = 0x40004400;

// A 32-bit ARM executable with the given PT_LOAD segments and no sections. The first segment, when
// it starts at flash, begins with a vector table (SP at the top of SRAM1, reset at flash + 8).
void write_elf(const fs::path& path, const std::vector<Segment>& segments, std::uint64_t file_size = 0) {
  Elf32_Ehdr header{};
  std::copy_n(ELFMAG, SELFMAG, header.e_ident);
  header.e_ident[EI_CLASS] = ELFCLASS32;
  header.e_ident[EI_DATA] = ELFDATA2LSB;
  header.e_ident[EI_VERSION] = EV_CURRENT;
  header.e_type = ET_EXEC;
  header.e_machine = EM_ARM;
  header.e_version = EV_CURRENT;
  header.e_entry = kFlash + 9;
  header.e_phoff = sizeof header;
  header.e_ehsize = sizeof header;
  header.e_phentsize = sizeof(Elf32_Phdr);
  header.e_phnum = static_cast<Elf32_Half>(segments.size());
  std::string out(reinterpret_cast<const char*>(&header), sizeof header);
  std::uint32_t offset = sizeof header + sizeof(Elf32_Phdr) * segments.size();
  for (const Segment& s : segments) {
    Elf32_Phdr ph{};
    ph.p_type = PT_LOAD;
    ph.p_offset = offset;
    ph.p_vaddr = ph.p_paddr = s.address;
    ph.p_filesz = ph.p_memsz = s.bytes;
    ph.p_flags = PF_R | PF_X;
    out.append(reinterpret_cast<const char*>(&ph), sizeof ph);
    offset += s.bytes;
  }
  std::ofstream file(path, std::ios::binary);
  file << out;
  for (const Segment& s : segments) {
    if (file_size != 0) break;  // a sparse file: the bytes are holes
    std::string bytes(s.bytes, '\0');
    if (s.address == kFlash && s.bytes >= 12) {
      const std::uint32_t vectors[3] = {0x20018000, kFlash + 9, 0xE7FEE7FE};  // SP, reset, `b .`
      std::copy_n(reinterpret_cast<const char*>(vectors), sizeof vectors, bytes.begin());
    }
    file << bytes;
  }
  file.close();
  if (file_size != 0) fs::resize_file(path, file_size);
}

using corvane::test_support::ProgramRun;
using corvane::test_support::RunOptions;

class HostileInput : public corvane::test_support::SimRun {
 protected:
  // With a time-out of its own, so that a hang fails the test instead of the suite. A run that a
  // signal or the time-out ended has the exit code -1.
  ProgramRun run(const std::string& arguments, const std::string& stdout_to) {
    return run_sim(arguments, RunOptions().within(std::chrono::seconds(60)).stdout_into(stdout_to));
  }
};

TEST_F(HostileInput, EachCaseExitsWithItsCodeAndOneLine) {
  const std::string good = corvane::sim::testing::target_image("exceptions");
  ASSERT_TARGET_IMAGE_EXISTS(good);

  const std::string deep_key(path("deep_key.toml")), deep_header(path("deep_header.toml")),
      deep_array(path("deep_array.toml")), fifo(path("fifo")), directory(path("directory"));
  {
    std::string key;
    for (int i = 0; i < 40000; ++i) key += i == 0 ? "a" : ".a";
    std::ofstream(deep_key) << key << " = 1\n";
    std::ofstream(deep_header) << "[" << key << "]\n";
    std::ofstream(deep_array) << "x = " << std::string(40000, '[') << std::string(40000, ']') << "\n";
  }
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directories(directory);
  write_elf(path("peripheral_segment.elf"), {{kFlash, 16}, {kUsart2, 16}});
  write_elf(path("overlapping.elf"), {{kFlash, 64}, {kFlash + 32, 64}});
  write_elf(path("huge_segment.elf"), {{kFlash, 2u << 20}});
  write_elf(path("huge_sparse.elf"), {{kFlash, 1u << 30}}, (std::uint64_t{1} << 30) + 4096);
  write_elf(path("truncated.elf"), {{kFlash, 4096}}, 1024);

  struct Case {
    const char* name;
    std::string arguments;
    int exit_code;
    std::string line_start;
    std::string stdout_to = "/dev/null";
  };
  const std::string error = "corvane-sim: error: ";
  const Case cases[] = {
      {"dotted key 40 000 levels deep", good + " --for 1ms --scenario " + deep_key, 1,
       error + deep_key + ":1: a key or table name nested deeper than 32 levels"},
      {"table header 40 000 levels deep", good + " --for 1ms --scenario " + deep_header, 1,
       error + deep_header + ":1: a key or table name nested deeper than 32 levels"},
      {"arrays 40 000 levels deep", good + " --for 1ms --scenario " + deep_array, 1,
       error + deep_array + ":1: arrays or tables nested deeper than 32 levels"},
      {"FIFO as the scenario", good + " --for 1ms --scenario " + fifo, 1,
       error + fifo + ": cannot use the scenario file: not a regular file (a FIFO)"},
      {"FIFO as the image", fifo + " --for 1ms", 1, error + fifo + ": not a regular file (a FIFO)"},
      {"endless device as the scenario", good + " --for 1ms --scenario /dev/zero", 1,
       error + "/dev/zero: cannot use the scenario file: not a regular file (a character device)"},
      {"directory as the scenario", good + " --for 1ms --scenario " + directory, 1,
       error + directory + ": cannot use the scenario file: not a regular file (a directory)"},
      {"directory as the image", directory + " --for 1ms", 1,
       error + directory + ": not a regular file (a directory)"},
      {"missing scenario names the reason", good + " --for 1ms --scenario " + path("absent.toml"), 1,
       error + path("absent.toml") +
           ": cannot use the scenario file: cannot open: No such file or directory"},
      {"empty duration", good + " --for ''", 1, error + "--for: '' is not a duration"},
      {"duration past 2^64 ps through its fraction", good + " --for 18446744.9s", 1,
       error + "--for: '18446744.9s' is not a duration"},
      {"segment on USART2's registers", path("peripheral_segment.elf") + " --for 1ms", 1,
       error + path("peripheral_segment.elf") +
           ": a loadable segment at 0x40004400 (16 bytes) lies outside flash and RAM"},
      {"overlapping segments", path("overlapping.elf") + " --for 1ms", 1,
       error + path("overlapping.elf") + ": loadable segments overlap at 0x08000020"},
      {"segment larger than flash", path("huge_segment.elf") + " --for 1ms", 1,
       error + path("huge_segment.elf") +
           ": a loadable segment of 2097152 bytes is larger than the chip's flash"},
      {"1 GiB sparse image", path("huge_sparse.elf") + " --for 1ms", 1,
       error + path("huge_sparse.elf") + ": too large: 1 GiB, the limit is 256 MiB"},
      {"segment past the end of the file", path("truncated.elf") + " --for 1ms", 1,
       error + path("truncated.elf") + ": truncated loadable segment"},
      {"stdout on a full disk", good + " --for 20ms", 1,
       error + "cannot write the console to stdout: No space left on device", "/dev/full"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProgramRun result = run(c.arguments, c.stdout_to);
    EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
    EXPECT_EQ(result.err.rfind(c.line_start, 0), 0u) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  }
}

// Replaces every `from` in the file with `to`, of the same length: a crafted copy of a real image.
std::size_t replace_bytes(const fs::path& path, const std::string& from, const std::string& to) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::size_t replaced = 0;
  for (std::size_t at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + to.size())) {
    bytes.replace(at, from.size(), to);
    ++replaced;
  }
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  return replaced;
}

TEST_F(HostileInput, NamesFromTheImageReachTheTerminalEscaped) {
  // The faulting function's symbol clears the screen and the source file's name (in the debug
  // information) sets the terminal's title; the fault line shows both as \xNN, never the bytes.
  const std::string original = corvane::sim::testing::target_image("undefined_instruction");
  ASSERT_TARGET_IMAGE_EXISTS(original);
  const fs::path crafted = path("crafted.elf");
  fs::copy_file(original, crafted);
  ASSERT_GT(replace_bytes(crafted, std::string("\0main\0", 6), std::string("\0\x1b[2J\0", 6)), 0u);
  ASSERT_GT(replace_bytes(crafted, "undefined_instruction.cpp", "\x1b]0;pwned_instruction.cpp"), 0u);
  const ProgramRun result = run(crafted.string() + " --for 1s", "/dev/null");
  EXPECT_EQ(result.exit_code, 2) << result.err;
  EXPECT_EQ(result.err.find('\x1b'), std::string::npos) << "an escape byte reached the terminal";
  EXPECT_NE(result.err.find(" in \\x1B[2J, "), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("\\x1B]0;pwned_instruction.cpp:3)"), std::string::npos) << result.err;
}

}  // namespace
