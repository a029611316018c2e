#include "corvane/sim/views/trace_event_file.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "corvane/sim/printable.hpp"
#include "corvane/sim/views/view_file_error.hpp"

namespace corvane::sim::views {
namespace {

// A counter's value: whole numbers (levels, pin states) without a printf.
void format_value(char* text, std::size_t size, double value) {
  const auto whole = static_cast<long long>(value);
  if (static_cast<double>(whole) == value) {
    *std::to_chars(text, text + size - 1, whole).ptr = '\0';
  } else {
    std::snprintf(text, size, "%g", value);
  }
}

}  // namespace

TraceEventFile::TraceEventFile(const std::string& path, SimTime from, SimTime until)
    : path_(path), out_(path, std::ios::binary | std::ios::trunc), from_(from), until_(until) {
  if (!out_) throw ViewFileError("--timeline: cannot write " + path);
  out_ << "{\"displayTimeUnit\":\"ns\",\"traceEvents\":[";
}

std::string TraceEventFile::quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  // Most texts need no escape: they go in as they are.
  const auto plain = [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x20 && byte < 0x7F && c != '"' && c != '\\';
  };
  if (std::all_of(text.begin(), text.end(), plain)) {
    out.append(text);
    return out += '"';
  }
  char escape[8];
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else if (c >= 0x80) {
      const std::size_t length = utf8_sequence_length(text, i);
      if (length == 0) {
        std::snprintf(escape, sizeof escape, "\\u%04x", c);
        out += escape;
      } else {
        out.append(text.substr(i, length));
        i += length;
        continue;
      }
    } else {
      out += static_cast<char>(c);
    }
    ++i;
  }
  return out + "\"";
}

void TraceEventFile::begin_event() {
  out_ << (first_event_ ? "\n" : ",\n");
  first_event_ = false;
}

void TraceEventFile::time(std::string_view key, SimTime value) {
  // Microseconds, then the picoseconds as six decimals.
  char text[48];
  char* at = text;
  *at++ = ',';
  *at++ = '"';
  at = std::copy(key.begin(), key.end(), at);
  *at++ = '"';
  *at++ = ':';
  at = std::to_chars(at, text + sizeof text, value / kMicrosecond).ptr;
  *at++ = '.';
  SimTime fraction = value % kMicrosecond;
  for (int digit = 5; digit >= 0; --digit) {
    at[digit] = static_cast<char>('0' + fraction % 10);
    fraction /= 10;
  }
  out_.write(text, at + 6 - text);
}

void TraceEventFile::name_process(int pid, std::string_view name, int order) {
  begin_event();
  out_ << "{\"ph\":\"M\",\"pid\":" << pid << ",\"name\":\"process_name\",\"args\":{\"name\":" << quoted(name)
       << "}}";
  begin_event();
  out_ << "{\"ph\":\"M\",\"pid\":" << pid
       << ",\"name\":\"process_sort_index\",\"args\":{\"sort_index\":" << order << "}}";
}

void TraceEventFile::name_thread(int pid, int tid, std::string_view name) {
  begin_event();
  out_ << "{\"ph\":\"M\",\"pid\":" << pid << ",\"tid\":" << tid
       << ",\"name\":\"thread_name\",\"args\":{\"name\":" << quoted(name) << "}}";
  begin_event();
  out_ << "{\"ph\":\"M\",\"pid\":" << pid << ",\"tid\":" << tid
       << ",\"name\":\"thread_sort_index\",\"args\":{\"sort_index\":" << tid << "}}";
}

void TraceEventFile::slice(int pid, int tid, std::string_view name, SimTime start, SimTime end,
                           const Args& args) {
  // Cut to the window; a slice wholly outside it is dropped, one of no length kept where it lies inside.
  if (end < from_ || start >= until_ || (end == from_ && start < from_)) return;
  start = std::max(start, from_);
  end = std::min(end, until_);
  begin_event();
  out_ << "{\"ph\":\"X\",\"pid\":" << pid << ",\"tid\":" << tid;
  time("ts", start);
  time("dur", end - start);
  out_ << ",\"name\":" << quoted(name);
  if (!args.empty()) {
    out_ << ",\"args\":{";
    for (std::size_t i = 0; i < args.size(); ++i)
      out_ << (i == 0 ? "" : ",") << quoted(args[i].first) << ':' << args[i].second;
    out_ << '}';
  }
  out_ << '}';
}

void TraceEventFile::counter(int pid, std::string_view name, SimTime at, double value) {
  Counter& counter = counters_[{pid, std::string(name)}];
  if (at >= until_) return;
  if (at < from_) {
    counter.value = value;
    counter.known = true;
    return;
  }
  char text[32];
  if (!counter.started && counter.known && at > from_) {
    // The value the counter had when the window opened.
    format_value(text, sizeof text, counter.value);
    begin_event();
    out_ << "{\"ph\":\"C\",\"pid\":" << pid;
    time("ts", from_);
    out_ << ",\"name\":" << quoted(name) << ",\"args\":{\"value\":" << text << "}}";
  }
  counter.started = true;
  counter.value = value;
  format_value(text, sizeof text, value);
  begin_event();
  out_ << "{\"ph\":\"C\",\"pid\":" << pid;
  time("ts", at);
  out_ << ",\"name\":" << quoted(name) << ",\"args\":{\"value\":" << text << "}}";
}

void TraceEventFile::mark(int pid, int tid, std::string_view name, SimTime at) {
  if (at < from_ || at >= until_) return;
  begin_event();
  out_ << "{\"ph\":\"i\",\"s\":\"t\",\"pid\":" << pid << ",\"tid\":" << tid;
  time("ts", at);
  out_ << ",\"name\":" << quoted(name) << '}';
}

void TraceEventFile::flush() { out_.flush(); }

bool TraceEventFile::close(SimTime now, std::string& error) {
  if (closed_) return true;
  closed_ = true;
  for (auto& [key, counter] : counters_) {
    if (counter.started || !counter.known || now < from_) continue;
    char text[32];
    format_value(text, sizeof text, counter.value);
    begin_event();
    out_ << "{\"ph\":\"C\",\"pid\":" << key.first;
    time("ts", from_);
    out_ << ",\"name\":" << quoted(key.second) << ",\"args\":{\"value\":" << text << "}}";
  }
  out_ << "\n]}\n";
  out_.flush();
  const bool ok = static_cast<bool>(out_);
  out_.close();
  if (!ok) error = "--timeline: writing " + path_ + " failed";
  return ok;
}

}  // namespace corvane::sim::views
