// Command-line fake host for scripted runs of the built programs.
//
//   fake_host [--port N] [--script FILE] [--one-way-socket PATH]
//
// With --one-way-socket it also serves the one-way channel at PATH and prints
// "oneway <command> <payload>" for each call it acknowledges.
// Prints "listening <port>" once bound, then one line per frame received:
// "recv <command> <payload>". Script lines (stdin when no file is given):
//   wait-client [ms]           wait for the studio to connect
//   send <command> <payload>   send a notification (payload: rest of the line)
//   expect <command> [ms]      wait until a frame with that command arrived
//   reply <command> <reply-command> <code> <data>
//                              answer requests with that command
//   sleep <ms>
//   close                      close the studio's connection
//   quit
// Exits 0 when every step succeeded, 1 otherwise.
#include <chrono>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "FakeHost.h"
#include "FakeOneWayHost.h"

using pellum::test::FakeHost;
using pellum::test::FakeHostReply;
using pellum::test::FakeOneWayHost;

int main(int argc, char** argv) {
  uint16_t port = 0;
  std::string script_path;
  std::string one_way_path;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--port" && i + 1 < argc)
      port = static_cast<uint16_t>(std::stoi(argv[++i]));
    else if (arg == "--script" && i + 1 < argc)
      script_path = argv[++i];
    else if (arg == "--one-way-socket" && i + 1 < argc)
      one_way_path = argv[++i];
    else {
      std::cerr << "usage: fake_host [--port N] [--script FILE] [--one-way-socket PATH]\n";
      return 2;
    }
  }
  FakeHost host;
  if (!host.Start(port)) {
    std::cerr << "cannot listen on port " << port << "\n";
    return 1;
  }
  std::cout << "listening " << host.port() << std::endl;
  FakeOneWayHost one_way;
  if (!one_way_path.empty() && !one_way.Start(one_way_path)) {
    std::cerr << "cannot listen on " << one_way_path << "\n";
    return 1;
  }

  std::ifstream file;
  if (!script_path.empty()) {
    file.open(script_path);
    if (!file) {
      std::cerr << "cannot read " << script_path << "\n";
      return 2;
    }
  }
  std::istream& in = script_path.empty() ? std::cin : file;
  size_t printed = 0;
  size_t printed_one_way = 0;
  const auto print_new = [&] {
    const auto frames = host.Frames();
    for (; printed < frames.size(); ++printed)
      std::cout << "recv " << frames[printed].command << " " << frames[printed].payload << std::endl;
    const auto calls = one_way.Frames();
    for (; printed_one_way < calls.size(); ++printed_one_way)
      std::cout << "oneway " << calls[printed_one_way].command << " " << calls[printed_one_way].payload << std::endl;
  };
  int status = 0;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string op;
    words >> op;
    if (op.empty() || op[0] == '#')
      continue;
    if (op == "wait-client") {
      int ms = 5000;
      words >> ms;
      if (!host.WaitForClient(std::chrono::milliseconds(ms))) {
        std::cerr << "no client\n";
        status = 1;
      }
    } else if (op == "send") {
      uint32_t cmd = 0;
      words >> cmd;
      std::string payload;
      std::getline(words >> std::ws, payload);
      if (!host.SendFrame(cmd, payload)) {
        std::cerr << "send " << cmd << " failed\n";
        status = 1;
      }
    } else if (op == "expect") {
      uint32_t cmd = 0;
      int ms = 5000;
      words >> cmd >> ms;
      if (!host.WaitForCommand(cmd, std::chrono::milliseconds(ms))) {
        std::cerr << "no frame " << cmd << "\n";
        status = 1;
      }
    } else if (op == "reply") {
      uint32_t cmd = 0, reply_cmd = 0;
      int code = 0;
      words >> cmd >> reply_cmd >> code;
      std::string data;
      std::getline(words >> std::ws, data);
      host.SetRequestHandler(cmd, reply_cmd, [code, data](const std::string&) {
        return FakeHostReply{code, code == 0 ? data : std::string(), code == 0 ? std::string() : data};
      });
    } else if (op == "sleep") {
      int ms = 0;
      words >> ms;
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    } else if (op == "close") {
      host.CloseClient();
    } else if (op == "quit") {
      break;
    } else {
      std::cerr << "unknown step: " << line << "\n";
      status = 1;
    }
    print_new();
  }
  print_new();
  return status;
}
