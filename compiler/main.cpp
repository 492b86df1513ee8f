#include "front/driver.h"

int main(int argc, char** argv)
{
    veltacc::FdInput in(0);
    veltacc::FdOutput out(1), err(2);
    return veltacc::run_compiler(argc, argv, in, out, err);
}
