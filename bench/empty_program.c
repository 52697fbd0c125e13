/* The least a dynamically linked program costs to start and end: the yardstick
   for the programs' own headless start. */
int main(void) { return 0; }
