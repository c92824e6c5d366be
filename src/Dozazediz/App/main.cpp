#include <cstdio>

int main(int argc, char** argv) {
    std::fputs("usage: dozazediz --export <output file> <video file>...\n"
               "       dozazediz --create-demo-media <folder>\n",
               stdout);
    return 0;
}
