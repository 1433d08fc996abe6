/*
 * Entry point; the process exit status is whatever the application's run returns.
 */
#include "lib.hpp"

int main()
{
    return quorvin::run();
}
