// The program's control flow: capjoin DestFile SourceFile [SourceFile2] ...
#ifndef CAPJOIN_JOIN_DRIVER_H
#define CAPJOIN_JOIN_DRIVER_H

// Joins the sources named in argv[2] on into argv[1]; returns the exit status.
int join_captures(int argc, char* argv[]);

#endif
