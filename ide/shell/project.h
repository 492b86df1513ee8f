// Projects (SETTINGS FILES): NAME.PRJ lists the sources of one program, one a line. Lines are
// taken as names once their leading and trailing blanks are dropped; an empty line, and one whose
// first character is "#", says nothing. A name is relative to the project file's directory
// unless it begins with "/". While a project is open, Compile builds it (build.h) into
// NAME.objects/ beside the project file and links the program NAME with the last step's
// extension there.
#pragma once

#include <string>
#include <vector>

struct Project {
  std::string path;                  // the .PRJ file as named
  std::vector<std::string> sources;  // as the steps are given them: the directory, then the line
};

// The project open, or null.
const Project* current_project();

// Whether a name is a project's (it ends in ".PRJ", in any case).
bool is_project_name(const std::string& name);
// Reads a project file; false with the message set (a file that cannot be read, a name too long
// for the editor, a source named twice, no source at all).
bool read_project(const std::string& path, Project& out);
// The project's objects directory (with a final "/") and program name without its extension:
// both beside the project file.
std::string project_objects_directory(const Project& project);
std::string project_program_stem(const Project& project);

// File/Project and a .PRJ on the command line: reads the project, asks about every file with
// unsaved changes (ESC stops), closes the files open and opens the project's sources, the first
// made current. False with nothing changed when the project cannot be read or the user stopped.
bool project_open(const std::string& path);
// Leaves the project: the files stay open, Compile builds the edited file again.
void project_close();

// The unsaved-changes question for every document with changes, each shown in the edit window
// as it is asked about: 0 when all were saved or let go (the document current before is current
// again), -1 when the user stopped (ESC) or a save failed (that document stays current).
int confirm_discard_all();
