// Running one of our programs as a separate process with an environment of the test's choosing,
// its output read back from files.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace apptest {

// This process's environment without the variables named in `without`, then `additions`
// ("NAME=value").
inline std::vector<std::string> Environment(const std::vector<std::string>& without,
                                            const std::vector<std::string>& additions = {}) {
    std::vector<std::string> result;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool dropped = false;
        for (const std::string& w : without)
            dropped = dropped || name == w;
        if (!dropped)
            result.push_back(entry);
    }
    result.insert(result.end(), additions.begin(), additions.end());
    return result;
}

struct Outcome {
    int exitCode = -1; // -1: no exit of its own (still running when the wait ran out: killed)
    std::string out, err;
    std::string failure; // why the program could not be started, when it could not
};

inline std::string Slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs program with args and environment, standard input from /dev/null. It may run for `wait`
// (without limit when zero), then is killed.
inline Outcome RunProgram(const std::string& program, const std::vector<std::string>& args,
                          std::vector<std::string> environment,
                          std::chrono::milliseconds wait = std::chrono::milliseconds(0)) {
    namespace fs = std::filesystem;
    static int runs = 0;
    const fs::path dir = fs::temp_directory_path() /
                         ("orvo_run_" + std::to_string(getpid()) + "_" + std::to_string(++runs));
    fs::create_directories(dir);
    const std::string outPath = (dir / "out.txt").string();
    const std::string errPath = (dir / "err.txt").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    std::vector<std::string> all = {program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    Outcome outcome;
    pid_t pid = 0;
    const int spawned =
        posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        outcome.failure = program + ": " + std::strerror(spawned);
        fs::remove_all(dir);
        return outcome;
    }
    int status = 0;
    if (wait.count() == 0) {
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    } else {
        const auto deadline = std::chrono::steady_clock::now() + wait;
        pid_t done = 0;
        while ((done = waitpid(pid, &status, WNOHANG)) == 0 &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (done == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            status = -1;
        }
    }
    if (status != -1 && WIFEXITED(status))
        outcome.exitCode = WEXITSTATUS(status);
    outcome.out = Slurp(outPath);
    outcome.err = Slurp(errPath);
    fs::remove_all(dir);
    return outcome;
}

} // namespace apptest
