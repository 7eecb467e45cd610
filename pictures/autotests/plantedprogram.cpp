// A program planted where the decoder program belongs, for the tests that it is never started there: were
// it ever started, it would leave a file named "ran" beside its own file.
#include <climits>
#include <fcntl.h>
#include <string>
#include <unistd.h>

int main()
{
    char self[PATH_MAX];
    const ssize_t size = ::readlink("/proc/self/exe", self, sizeof self);
    if (size <= 0 || size == sizeof self)
        return 1;
    std::string marker(self, size_t(size));
    marker.erase(marker.rfind('/') + 1).append("ran");
    const int ran = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (ran < 0)
        return 1;
    ::close(ran);
    return 0;
}
