// gdb-multiarch --batch sessions against the GDB server of the simulated board running the real
// image: breakpoints, continue, stepping, registers (core and FPU), globals, a watchpoint, `load`
// into erased flash, an 8 KB memory dump, monitor commands, and the protocol itself (interrupt
// byte, malformed and hostile packets). Sessions break on functions and wait on conditions.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "background_program.hpp"
#include "corvane/sim/core/machine.hpp"
#include "console_texts.hpp"
#include "program_run.hpp"

namespace {

using corvane::test_support::BackgroundProgram;
using corvane::test_support::kOnLine;
using corvane::test_support::quote;
using corvane::test_support::run_shell;
using corvane::test_support::RunOptions;
using corvane::test_support::ScratchDir;
using namespace std::chrono_literals;

const std::string kSim = CORVANE_SIM;
const std::string kImage = CORVANE_IMAGE;

// One payload on pipe 3 at 100 ms.
constexpr const char* kOnePayload =
    "[[transmitter]]\nname = \"one\"\nstart = \"100ms\"\nchannel = 60\ndata_rate = \"250kbps\"\n"
    "address = \"C2C2C2C2C4\"\npattern = \"counter\"\nlength = 32\n";

class GdbSession : public ::testing::Test {
 protected:
  // Starts the simulator with a GDB server on a free port; `image` empty: erased flash.
  void start_board(const std::string& image, std::vector<std::string> extra = {}) {
    std::ofstream(dir_ / "one.toml") << kOnePayload;
    std::vector<std::string> argv{kSim};
    if (!image.empty()) argv.push_back(image);
    for (const std::string& arg :
         {std::string("--gdb"), std::string("0"), std::string("--scenario"), (dir_ / "one.toml").string()})
      argv.push_back(arg);
    argv.insert(argv.end(), extra.begin(), extra.end());
    board_ = std::make_unique<BackgroundProgram>(argv, dir_.path());
    ASSERT_TRUE(board_->started());
    const auto port = board_->wait_for_stderr(std::regex(R"(GDB server on 127\.0\.0\.1:(\d+))"), 30s);
    ASSERT_TRUE(port) << board_->err();
    port_ = std::stoi(*port);
  }

  // gdb-multiarch --batch on the image with these commands after `target remote`.
  corvane::test_support::ProgramRun gdb(const std::vector<std::string>& commands) {
    std::string line = "gdb-multiarch --batch -nx -ex 'set confirm off' -ex 'set pagination off' -ex " +
                       quote("target remote 127.0.0.1:" + std::to_string(port_));
    for (const std::string& command : commands) line += " -ex " + quote(command);
    line += " " + quote(kImage);
    return run_shell(line, dir_.path(), RunOptions().within(std::chrono::seconds(120)));
  }

  ScratchDir dir_{::testing::UnitTest::GetInstance()->current_test_info()->name()};
  std::unique_ptr<BackgroundProgram> board_;
  int port_ = 0;
};

// Waits (at most 30 s) until the board's console shows `text`: a condition, never a fixed delay.
bool console_shows(const BackgroundProgram& board, const std::string& text) {
  const auto end = std::chrono::steady_clock::now() + 30s;
  while (board.out().find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

void expect_all(const std::string& text, const std::vector<std::string>& expected) {
  for (const std::string& e : expected)
    EXPECT_NE(text.find(e), std::string::npos) << "missing \"" << e << "\" in\n" << text;
}

TEST_F(GdbSession, BreakContinueStepRegistersAndGlobals) {
  start_board(kImage);
  const auto session = gdb(
      {"break Continuous_RX_Listen", "continue", "info registers", "info registers d0 fpscr",
       "print payload_length", "print/x payload_length", "print nRF24_payload_recu", "next", "step", "finish",
       "set var payload_length = 7", "print payload_length", "stepi", "x/2xb &payload_length", "detach"});
  ASSERT_EQ(session.exit_code, 0) << session.out << session.err;
  expect_all(
      session.out,
      {"Breakpoint 1, Continuous_RX_Listen", "r0             0x", "r12            0x", "sp             0x200",
       "lr             0x", "pc             0x80", "xpsr           0x", "d0 ", "fpscr ", "$1 = 32 ' '",
       "$2 = 0x20", "$3 = '\\000' <repeats 31 times>", "nRF24_GetStatus_RXFIFO",
       "Value returned is $4 = 1 '\\001'", "$5 = 7 '\\a'", "0x20000025 <payload_length>:\t0x07"});
  EXPECT_EQ(board_->wait_exit(20s), 0) << "the client detached: the simulator ends cleanly\n"
                                       << board_->err();
  EXPECT_NE(board_->out().find(kOnLine), std::string::npos) << board_->out();
}

TEST_F(GdbSession, WatchpointStopsRightAfterTheInstructionThatWritesTheGlobal) {
  start_board(kImage);
  // RAM holds garbage at power-on, so the start-up's zeroing of .bss is a write too: watch from main.
  const auto session = gdb({"set print asm-demangle on", "break main", "continue", "watch pipe_message_recu",
                            "continue", "x/i $pc", "print nRF24_payload_recu[5]", "kill"});
  ASSERT_EQ(session.exit_code, 0) << session.out << session.err;
  // The store that writes it has run, the call after it in Continuous_RX_Listen has not.
  expect_all(session.out, {"Hardware watchpoint 2: pipe_message_recu", "Old value = nRF24_RX_PIPE0",
                           "New value = nRF24_RX_PIPE3", "Continuous_RX_Listen (", "=> 0x",
                           "<nRF24_ClearIRQFlags()>", "$1 = 5 '\\005'"});
  EXPECT_EQ(session.out.find("nRF24_ClearIRQFlags () at"), std::string::npos)
      << "stopped one instruction too late, inside the next call\n"
      << session.out;
  EXPECT_EQ(board_->wait_exit(20s), 0) << board_->err();
}

TEST_F(GdbSession, LoadIntoErasedFlashThenRunToTheReport) {
  constexpr std::uint64_t kSeed = 7;
  start_board("", {"--ram-fill", std::to_string(kSeed)});
  // Straight after the reset, before any code ran, 8 KB of RAM in one dump: one `m` packet as
  // large as the advertised packet size, holding the power-on pattern of --ram-fill.
  constexpr std::uint32_t kDumpAt = 0x2000'8000, kDumpSize = 0x2000;
  const std::string dump_file = (dir_ / "ram.bin").string();
  char range[48];
  std::snprintf(range, sizeof range, " 0x%x 0x%x", kDumpAt, kDumpAt + kDumpSize);
  const std::string dump = "dump binary memory " + dump_file + range;
  const auto session = gdb({"load", "monitor reset halt", dump,
                            "break nRF24_ClearIRQFlags if pipe_message_recu == nRF24_RX_PIPE3", "continue",
                            "print pipe_message_recu", "print/x nRF24_payload_recu", "kill"});
  ASSERT_EQ(session.exit_code, 0) << session.out << session.err;
  expect_all(session.out,
             {"Loading section .isr_vector", "Start address 0x080", "Transfer rate",
              "Breakpoint 1, nRF24_ClearIRQFlags", "$1 = nRF24_RX_PIPE3", "$2 = {0x0, 0x1, 0x2, 0x3, 0x4"});
  EXPECT_EQ(board_->wait_exit(20s), 0) << board_->err();
  EXPECT_NE(board_->out().find(kOnLine), std::string::npos) << board_->out();

  std::ifstream file(dump_file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  ASSERT_EQ(bytes.size(), kDumpSize) << session.err;
  for (std::uint32_t offset = 0; offset < kDumpSize; offset += 4) {
    std::uint32_t word = 0;
    std::memcpy(&word, bytes.data() + offset, 4);
    ASSERT_EQ(word, corvane::sim::Machine::ram_pattern_word(kSeed, kDumpAt + offset)) << "at +" << offset;
  }
}

TEST_F(GdbSession, MonitorResetHaltShowsTheResetState) {
  start_board(kImage);
  // The project's GDB script reads the registers afresh after a monitor command.
  const auto session =
      gdb({"source " + std::string(CORVANE_GDB_SCRIPT), "break Continuous_RX_Listen", "continue",
           "monitor reset halt", "info registers pc", "monitor frobnicate", "detach"});
  ASSERT_EQ(session.exit_code, 0) << session.out << session.err;
  // GDB shows what a monitor command says on its stderr.
  expect_all(session.out + session.err, {"Breakpoint 1, Continuous_RX_Listen", "target halted",
                                         "<Reset_Handler>", "unknown monitor command: frobnicate"});
  EXPECT_EQ(board_->wait_exit(20s), 0) << board_->err();
}

TEST_F(GdbSession, InterruptStopsARunningBoard) {
  start_board(kImage);
  // Ctrl-C to GDB once the board is running (its console shows the bring-up line): GDB sends the
  // protocol's interrupt byte.
  // In a folder of its own: a background program's output files are named after the folder.
  const std::filesystem::path client_dir = dir_ / "client";
  std::filesystem::create_directories(client_dir);
  BackgroundProgram client({"/usr/bin/env", "gdb-multiarch", "--batch", "-nx", "-ex", "set pagination off",
                            "-ex", "target remote 127.0.0.1:" + std::to_string(port_), "-ex", "continue",
                            "-ex", "info registers pc", "-ex", "print payload_length", "-ex", "kill", kImage},
                           client_dir);
  ASSERT_TRUE(client.started());
  ASSERT_TRUE(console_shows(*board_, kOnLine)) << board_->err();
  client.signal(SIGINT);
  ASSERT_EQ(client.wait_exit(60s), 0) << client.out() << client.err();
  expect_all(client.out(), {"Program received signal SIGINT", "pc             0x80", "$1 = 32 ' '"});
  EXPECT_EQ(board_->wait_exit(20s), 0) << board_->err();
}

// A raw client speaking the protocol, to send what GDB never would.
class RawClient {
 public:
  explicit RawClient(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~RawClient() { close(); }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  bool connected() const { return connected_; }
  void send_raw(const std::string& bytes) { (void)::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
  void send_packet(const std::string& data) {
    unsigned sum = 0;
    for (char c : data) sum += static_cast<unsigned char>(c);
    char tail[4];
    std::snprintf(tail, sizeof tail, "#%02x", sum & 0xFF);
    send_raw("$" + data + tail);
  }
  // The data of the next reply packet (acknowledgements skipped); "<timeout>" after 10 s.
  std::string reply() {
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < end) {
      const std::size_t start = buffer_.find('$');
      const std::size_t hash = buffer_.find('#', start == std::string::npos ? 0 : start);
      if (start != std::string::npos && hash != std::string::npos && hash + 2 < buffer_.size()) {
        std::string data = buffer_.substr(start + 1, hash - start - 1);
        buffer_.erase(0, hash + 3);
        return data;
      }
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 100) > 0) {
        char chunk[4096];
        const ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
        if (got <= 0) return "<closed>";
        buffer_.append(chunk, static_cast<std::size_t>(got));
      }
    }
    return "<timeout>";
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
  std::string buffer_;
};

TEST_F(GdbSession, MalformedAndHostilePacketsGetErrorReplies) {
  start_board(kImage);
  RawClient client(port_);
  ASSERT_TRUE(client.connected());
  struct Case {
    const char* name;
    std::string packet;
    std::string reply;
  };
  const Case cases[] = {
      {"halt reason", "?", "S05"},
      {"memory read without a length", "m20000000", "E01"},
      {"memory read with a bad number", "m2000zz00,4", "E01"},
      {"memory read of unmapped memory", "m30000000,4", "E14"},
      {"memory read longer than a packet", "m20000000,ffffffff", "E01"},
      {"memory read wrapping around", "mfffffffe,4", "E14"},
      {"memory write with too few bytes", "M20000000,4:00", "E01"},
      {"memory write with odd hex digits", "M20000000,1:0", "E01"},
      {"register out of range", "p99", "E14"},
      {"register write of the wrong size", "P0=01", "E01"},
      {"watchpoint on flash", "Z2,08000000,4", "E14"},
      {"breakpoint without an address", "Z0", "E01"},
      {"unknown packet", "Jfoo", ""},
      {"unknown query", "qFrobnicate", ""},
      {"monitor command not hex", "qRcmd,zz", "E01"},
      {"binary write ending in an escape", "X20000000,1:}", "E01"},
      {"the vector table still reads", "m08000000,4", "00800120"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    client.send_packet(c.packet);
    EXPECT_EQ(client.reply(), c.reply);
  }
  // A packet far beyond the announced size gets an error; one with a wrong checksum a request to
  // send again; the server keeps serving.
  client.send_packet(std::string(100'000, 'm'));
  EXPECT_EQ(client.reply(), "E01");
  client.send_raw("$?#00");
  client.send_packet("m08000000,4");
  EXPECT_EQ(client.reply(), "00800120");

  // The interrupt byte halts a running board.
  client.send_packet("c");
  ASSERT_TRUE(console_shows(*board_, kOnLine)) << "the board runs";
  client.send_raw("\x03");
  EXPECT_EQ(client.reply(), "S02");
  client.close();  // gone without detaching
  EXPECT_EQ(board_->wait_exit(20s), 0) << board_->err();
}

}  // namespace
