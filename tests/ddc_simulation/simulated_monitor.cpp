/*
 * Keeps each simulated monitor as a small text file, one per bus, and builds an EDID block from
 * the loaded state. Loading and saving share one format, a key and its value per line, so a saved
 * monitor can be loaded again. The files carry the state between calls; the EDID is computed from
 * the structure alone and touches no file.
 */
#include "simulated_monitor.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ddc_simulation {

std::string simulation_file(const std::string& name) {
    // Without the variable the path falls under a directory that is not expected to exist, so
    // loading reports false and saving does nothing.
    const char* directory = std::getenv("DDC_SIMULATION_DIR");
    return std::string(directory != nullptr ? directory : "/nonexistent") + "/" + name;
}

bool load_monitor(int bus, Monitor& monitor) {
    FILE* file = std::fopen(simulation_file("i2c-" + std::to_string(bus)).c_str(), "re");
    if (file == nullptr) return false;
    // Reset only once the file is open: a failed load leaves the caller's monitor as it was, and a
    // key absent from the file keeps its default.
    monitor = Monitor{};
    monitor.bus = bus;
    char line[256];
    while (std::fgets(line, sizeof line, file) != nullptr) {
        char key[32];
        char value[200];
        // The widths leave room for the terminating null. The value runs to the end of the line,
        // so a model name may contain blanks; a key without a value is skipped.
        if (std::sscanf(line, "%31s %199[^\n]", key, value) != 2) continue;
        const std::string k = key;
        if (k == "model") monitor.model = value;
        if (k == "serial") monitor.serial = value;
        if (k == "names") monitor.names = std::atoi(value) != 0;
        if (k == "edid") monitor.plugged = std::atoi(value) != 0;
        if (k == "eeprom") monitor.eeprom = std::atoi(value) != 0;
        if (k == "ddc") monitor.answers_ddc = std::atoi(value) != 0;
        if (k == "brightness") monitor.brightness = static_cast<unsigned>(std::atoi(value));
        if (k == "max") monitor.maximum = static_cast<unsigned>(std::atoi(value));
    }
    std::fclose(file);
    return true;
}

void save_monitor(const Monitor& monitor) {
    // Opening for writing empties the file, so all eight keys are written each time.
    FILE* file = std::fopen(simulation_file("i2c-" + std::to_string(monitor.bus)).c_str(), "we");
    if (file == nullptr) return;
    std::fprintf(file, "model %s\nserial %s\nnames %d\nedid %d\neeprom %d\nddc %d\nbrightness %u\nmax %u\n",
                 monitor.model.c_str(), monitor.serial.c_str(), monitor.names ? 1 : 0, monitor.plugged ? 1 : 0,
                 monitor.eeprom ? 1 : 0, monitor.answers_ddc ? 1 : 0, monitor.brightness, monitor.maximum);
    std::fclose(file);
}

// A 128-byte EDID 1.4 block: manufacturer "SIM", the bus number as product
// code, one detailed timing (1920x1080 at 60 Hz), the name and serial
// descriptors (or, for a panel, unspecified text and a dummy), a range-limits descriptor and the checksum.
void make_edid(const Monitor& monitor, unsigned char (&edid)[edid_size]) {
    // Bytes not set below rely on this zero, among them the leading bytes of the text descriptors.
    std::memset(edid, 0, sizeof edid);
    const unsigned char header[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    std::memcpy(edid, header, sizeof header);
    // Five bits a letter with A as 1: 19, 9 and 13 give 0x4D2D, stored high byte first.
    const unsigned manufacturer = ((('S' - 'A' + 1) << 10) | (('I' - 'A' + 1) << 5) | ('M' - 'A' + 1));
    edid[8] = static_cast<unsigned char>(manufacturer >> 8);
    edid[9] = static_cast<unsigned char>(manufacturer);
    edid[10] = static_cast<unsigned char>(monitor.bus);
    edid[12] = static_cast<unsigned char>(monitor.bus);  // binary serial number
    edid[16] = 1;                                        // week
    edid[17] = 2024 - 1990;                              // year
    edid[18] = 1;
    edid[19] = 4;     // EDID 1.4
    edid[20] = 0xA5;  // digital, 8 bits per colour, DisplayPort
    edid[21] = 53;    // 53 x 30 cm
    edid[22] = 30;
    edid[23] = 120;   // gamma 2.2
    edid[24] = 0x06;  // sRGB, preferred timing in the first descriptor
    const unsigned char timing[18] = {0x02, 0x3A, 0x80, 0x18, 0x71, 0x38, 0x2D, 0x40, 0x58,
                                      0x2C, 0x45, 0x00, 0x13, 0x2B, 0x21, 0x00, 0x00, 0x1E};
    std::memcpy(edid + 54, timing, sizeof timing);
    // Text is cut at 13 bytes. Shorter text ends with a line feed and keeps the blanks after it:
    // five letters put the line feed at offset 10. Exactly 13 bytes have no line feed.
    auto text_descriptor = [&](int at, unsigned char tag, const std::string& text) {
        unsigned char* descriptor = edid + at;
        descriptor[3] = tag;
        std::memset(descriptor + 5, ' ', 13);
        const std::size_t length = text.size() < 13 ? text.size() : 13;
        std::memcpy(descriptor + 5, text.data(), length);
        if (length < 13) descriptor[5 + length] = '\n';
    };
    if (monitor.names) {
        text_descriptor(72, 0xFC, monitor.model);
        text_descriptor(90, 0xFF, monitor.serial);
    } else {
        text_descriptor(72, 0xFE, monitor.model);  // unspecified text, as panels name their maker
        edid[90 + 3] = 0x10;                        // a dummy descriptor
    }
    const unsigned char limits[18] = {0x00, 0x00, 0x00, 0xFD, 0x00, 0x38, 0x4C, 0x1E, 0x53,
                                      0x11, 0x00, 0x0A, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20};
    std::memcpy(edid + 108, limits, sizeof limits);
    // Comes last, since it covers every byte before it. All 128 bytes must add up to a multiple of
    // 256: a sum of 1000 leaves 232, so 24 is stored. A remainder of 0 gives 256, which the cast
    // turns into 0.
    unsigned sum = 0;
    for (int i = 0; i < edid_size - 1; ++i) sum += edid[i];
    edid[edid_size - 1] = static_cast<unsigned char>(256 - sum % 256);
}

}  // namespace ddc_simulation
