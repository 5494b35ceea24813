// A stand-in for the Access reading program that dies of a segmentation
// fault, as libmdb may on a damaged file.
#include <csignal>

int main()
{
    std::signal(SIGSEGV, SIG_DFL);
    std::raise(SIGSEGV);
    return 0;
}
