/*
 * Hands the arguments to run() and returns its exit status.
 */
#include "app/app.h"

int main(int argc, char** argv)
{
    return reelhome::run(argc, argv);
}
