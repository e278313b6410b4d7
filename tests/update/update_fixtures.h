#pragma once
// Running copies of the test build as the installed program and as the
// staged updater in an app folder of their own, and reading what they leave.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace tw::testing {

std::string readBytes(const std::filesystem::path& path);
void writeBytes(const std::filesystem::path& path, const std::string& bytes);
// Copies a program file with owner-only access and the execute bit.
void copyProgram(const std::filesystem::path& from, const std::filesystem::path& to);
// The names in a folder, sorted.
std::vector<std::string> folderNames(const std::filesystem::path& folder);
// Processes (other than zombies) whose program file is this one.
std::vector<pid_t> processesRunning(const std::filesystem::path& program);
// Waits until something accepts connections on 127.0.0.1:port.
bool waitForPort(unsigned short port, std::chrono::milliseconds limit);
// Ends each process by its id and waits until it is gone.
void endProcesses(const std::vector<pid_t>& pids);

}  // namespace tw::testing
