#pragma once
// Where the generated files go and how they are written.
#include <string>
#include <vector>

namespace contentgen {

class Output {
public:
    explicit Output(std::string root);
    const std::string& root() const { return root_; }
    // Full path of a file below the root; creates its folders.
    std::string prepare(const std::string& relPath);
    void writeText(const std::string& relPath, const std::string& text);
    void writeBinary(const std::string& relPath, const std::vector<unsigned char>& bytes);
    const std::vector<std::string>& written() const { return written_; }
    void note(const std::string& relPath) { written_.push_back(relPath); }

private:
    std::string root_;
    std::vector<std::string> written_;
};

void generateTextures(Output& out);
void generateModels(Output& out);
void generateScenes(Output& out);
void generateGameFiles(Output& out);
void generateInterfaces(Output& out);
void generateSounds(Output& out);
void generateVideo(Output& out);
// The program icon, under packaging/icons/ rather than Data/: the desktop
// shows it, the game never reads it.
void generateIcons(Output& out);

} // namespace contentgen
