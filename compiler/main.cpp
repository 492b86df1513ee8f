#include <iostream>

#include "front/driver.h"

int main(int argc, char** argv)
{
    return veltacc::run_compiler(argc, argv, std::cin, std::cout, std::cerr);
}
