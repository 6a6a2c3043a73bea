// Running a piece of a test as an unprivileged user: files and folders answer such a user with
// their permissions, which a privileged test process (as in CI) never meets.
#pragma once

#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <functional>
#include <string>
#include <vector>

namespace testing_user {

// An unprivileged user: nobody, in its own group and in any further groups given.
inline constexpr uid_t kNobody = 65534;
inline constexpr gid_t kNoGroup = 65534;

// Only a privileged process can become another user.
inline bool CanSwitchUsers() { return geteuid() == 0; }

// Runs body in a forked child that has given up its privileges for uid, gid and the given
// supplementary groups, and returns what body returned (empty when everything in it went as
// expected, else what did not), or how the child failed to tell.
inline std::string RunAs(uid_t uid, gid_t gid, const std::vector<gid_t>& groups,
                         const std::function<std::string()>& body) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return "no pipe";
  const pid_t child = fork();
  if (child < 0) return "no child";
  if (child == 0) {
    close(pipeEnds[0]);
    std::string result;
    if (setgroups(groups.size(), groups.data()) != 0 || setgid(gid) != 0 || setuid(uid) != 0) {
      result = "the child could not become the user";
    } else {
      try {
        result = body();
      } catch (const std::exception& e) {
        result = std::string("exception: ") + e.what();
      }
    }
    for (std::size_t done = 0; done < result.size();) {
      const ssize_t put = write(pipeEnds[1], result.data() + done, result.size() - done);
      if (put <= 0) break;
      done += static_cast<std::size_t>(put);
    }
    std::_Exit(0);  // no exit handlers: they belong to the parent
  }
  close(pipeEnds[1]);
  std::string said;
  char buffer[512];
  for (ssize_t got; (got = read(pipeEnds[0], buffer, sizeof buffer)) != 0;) {
    if (got < 0) break;
    said.append(buffer, static_cast<std::size_t>(got));
  }
  close(pipeEnds[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the child ended abnormally: " + said;
  return said;
}

}  // namespace testing_user
