#pragma once
// The client's settings.ini with the simulation's values in it: each value
// replaces the key's line in its section, or joins the section (made at the
// end when missing); every other line stays as it was. The file is replaced
// whole (a reader sees the old or the new one), and restore() puts back what
// was there before, or removes the file when there was none.
#include <string>
#include <vector>

struct SettingValue {
    std::string section;
    std::string key;
    std::string value;
};

class ClientSettings {
public:
    explicit ClientSettings(std::string path);

    // The file's text with the values in.
    static std::string merge(const std::string& text, const std::vector<SettingValue>& values);

    // Reads the file as it is and writes it with the values in; false when
    // it cannot be written.
    bool write(const std::vector<SettingValue>& values);
    // The file as it was before write(); nothing when write() was not called.
    bool restore();

    const std::string& path() const { return path_; }

private:
    std::string path_;
    bool written_ = false;
    bool existed_ = false;
    std::string original_;
};
