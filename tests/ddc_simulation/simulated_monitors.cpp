// Monitors that the real ddcutil can talk to, without hardware: preloaded
// into ddcutil (LD_PRELOAD), this plays the devices behind /dev/i2c-N.
//
// Each bus is described by the file $DDC_SIMULATION_DIR/i2c-N (keys in
// simulated_monitor.hpp). A Set VCP Feature rewrites the file, so the next
// run reads the new value.
// $DDC_SIMULATION_DIR/sleep_divisor, when present, divides every sleep of
// the process (ddcutil waits between DDC/CI messages as the standard asks).
//
// The EDID EEPROM answers at address 0x50 (an offset written, then reads),
// the monitor's DDC/CI at 0x37 (VESA DDC/CI 1.1: Get VCP Feature and its
// reply, Set VCP Feature, Capabilities Request and reply, each message with
// its checksum), over write/read after I2C_SLAVE or over I2C_RDWR.
// libudev takes /sys for sysfs only when statfs says so; a generated tree
// on tmpfs is given the sysfs magic number.
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <linux/magic.h>
#include <stdarg.h>
#include <sys/ioctl.h>
#include <sys/statfs.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "simulated_monitor.hpp"

// dlsym moved from libdl into the C library in glibc 2.34 and got a new
// symbol version there. The library binds the version both have, and names
// libdl beside the C library, so that it also loads into the ddcutil of a
// release with an older C library (Debian 11's glibc 2.31).
__asm__(".symver dlsym, dlsym@GLIBC_2.2.5");

namespace {

using ddc_simulation::Monitor;
using ddc_simulation::simulation_file;

template <class Function>
Function next_definition(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

constexpr unsigned char edid_address = 0x50;
constexpr unsigned char ddc_address = 0x37;
constexpr unsigned char host_address = 0x51;          // source address of a host's request
constexpr unsigned char display_write_address = 0x6E; // 0x37 shifted, as the checksums count it
constexpr unsigned char host_read_address = 0x50;     // the virtual host address of the replies
constexpr const char* capabilities = "(prot(monitor)type(lcd)model(SIM)cmds(01 02 03 0C E3 F3)vcp(10 DF)mccs_ver(2.1))";

// One open /dev/i2c-N: the address chosen, the EEPROM offset and the reply
// that the monitor holds for the next read.
struct Channel {
    bool open = false;
    Monitor monitor;
    unsigned char address = 0;
    unsigned edid_offset = 0;
    unsigned char reply[40];
    std::size_t reply_length = 0;
};

constexpr int channel_count = 1024;
Channel channels[channel_count];

Channel* channel_of(int descriptor) {
    if (descriptor < 0 || descriptor >= channel_count || !channels[descriptor].open) return nullptr;
    return &channels[descriptor];
}

// The bus number of a path /dev/i2c-N, or -1.
int bus_of_path(const char* path) {
    if (path == nullptr || std::strncmp(path, "/dev/i2c-", 9) != 0) return -1;
    char* end = nullptr;
    const long bus = std::strtol(path + 9, &end, 10);
    return end != path + 9 && *end == '\0' && bus >= 0 && bus < 256 ? static_cast<int>(bus) : -1;
}

// A reply from the display: source 0x6E, length byte, the data, and the
// checksum over the virtual host address 0x50 and every byte before it.
void set_reply(Channel& channel, const unsigned char* data, std::size_t length) {
    channel.reply[0] = display_write_address;
    channel.reply[1] = static_cast<unsigned char>(0x80 | length);
    std::memcpy(channel.reply + 2, data, length);
    unsigned char checksum = host_read_address;
    for (std::size_t i = 0; i < length + 2; ++i) checksum ^= channel.reply[i];
    channel.reply[length + 2] = checksum;
    channel.reply_length = length + 3;
}

// A request from the host: 0x51, 0x80 | length, the data, a checksum over
// the display's address 0x6E and every byte before it. Returns false for a
// message that the monitor would not take.
bool take_request(Channel& channel, const unsigned char* bytes, std::size_t count) {
    if (count < 3 || bytes[0] != host_address || (bytes[1] & 0x80) == 0) return false;
    const std::size_t length = bytes[1] & 0x7F;
    if (count < length + 3) return false;
    unsigned char checksum = display_write_address;
    for (std::size_t i = 0; i < length + 2; ++i) checksum ^= bytes[i];
    if (checksum != bytes[length + 2]) return false;
    const unsigned char* data = bytes + 2;
    Monitor& monitor = channel.monitor;
    (void)ddc_simulation::load_monitor(monitor.bus, monitor);  // the latest value, as another run may have set it
    if (length == 2 && data[0] == 0x01) {  // Get VCP Feature
        const unsigned char code = data[1];
        unsigned maximum = 0;
        unsigned current = 0;
        unsigned char result = 0x00;
        if (code == 0x10) {
            maximum = monitor.maximum;
            current = monitor.brightness;
        } else if (code == 0xDF) {
            current = 0x0201;  // MCCS 2.1
        } else {
            result = 0x01;  // unsupported VCP code
        }
        const unsigned char reply[8] = {0x02, result, code, 0x00, static_cast<unsigned char>(maximum >> 8),
                                        static_cast<unsigned char>(maximum), static_cast<unsigned char>(current >> 8),
                                        static_cast<unsigned char>(current)};
        set_reply(channel, reply, sizeof reply);
    } else if (length == 4 && data[0] == 0x03) {  // Set VCP Feature: no reply
        const unsigned value = static_cast<unsigned>(data[2] << 8 | data[3]);
        if (data[1] == 0x10 && value <= monitor.maximum) {
            monitor.brightness = value;
            ddc_simulation::save_monitor(monitor);
        }
        channel.reply_length = 0;
    } else if (length == 3 && data[0] == 0xF3) {  // Capabilities Request
        const std::size_t offset = static_cast<std::size_t>(data[1] << 8 | data[2]);
        const std::size_t total = std::strlen(capabilities);
        const std::size_t start = offset < total ? offset : total;
        const std::size_t fragment = total - start < 32 ? total - start : 32;
        unsigned char reply[3 + 32] = {0xE3, data[1], data[2]};
        std::memcpy(reply + 3, capabilities + start, fragment);
        set_reply(channel, reply, 3 + fragment);
    } else {
        channel.reply_length = 0;  // a null message answers what it does not know
    }
    return true;
}

// One transfer to or from the chosen address; -1 with errno as the i2c-dev
// driver gives it when no device acknowledges.
ssize_t transfer(Channel& channel, unsigned char address, bool reading, unsigned char* bytes, std::size_t count) {
    const Monitor& monitor = channel.monitor;
    if (address == edid_address && monitor.plugged && monitor.eeprom) {
        if (!reading) {
            if (count > 0) channel.edid_offset = bytes[0];
            return static_cast<ssize_t>(count);
        }
        unsigned char edid[ddc_simulation::edid_size];
        ddc_simulation::make_edid(monitor, edid);
        for (std::size_t i = 0; i < count; ++i) bytes[i] = edid[(channel.edid_offset + i) % ddc_simulation::edid_size];
        channel.edid_offset = static_cast<unsigned>((channel.edid_offset + count) % ddc_simulation::edid_size);
        return static_cast<ssize_t>(count);
    }
    if (address == ddc_address && monitor.plugged && monitor.answers_ddc) {
        if (!reading) {
            (void)take_request(channel, bytes, count);
            return static_cast<ssize_t>(count);
        }
        if (channel.reply_length == 0) {
            const unsigned char none[1] = {};
            set_reply(channel, none, 0);  // the null message
        }
        for (std::size_t i = 0; i < count; ++i) bytes[i] = i < channel.reply_length ? channel.reply[i] : 0;
        channel.reply_length = 0;
        return static_cast<ssize_t>(count);
    }
    errno = ENXIO;
    return -1;
}

int handle_ioctl(Channel& channel, unsigned long request, void* argument) {
    switch (request) {
        case I2C_FUNCS: *static_cast<unsigned long*>(argument) = I2C_FUNC_I2C; return 0;
        case I2C_SLAVE:
        case I2C_SLAVE_FORCE: channel.address = static_cast<unsigned char>(reinterpret_cast<unsigned long>(argument)); return 0;
        case I2C_RDWR: {
            const auto* data = static_cast<const i2c_rdwr_ioctl_data*>(argument);
            for (unsigned i = 0; i < data->nmsgs; ++i) {
                const i2c_msg& message = data->msgs[i];
                if (transfer(channel, static_cast<unsigned char>(message.addr), (message.flags & I2C_M_RD) != 0,
                             message.buf, message.len) < 0)
                    return -1;
            }
            return static_cast<int>(data->nmsgs);
        }
        default: errno = ENOTTY; return -1;
    }
}

int open_bus(const char* path, int flags, int bus) {
    static auto real_open = next_definition<int (*)(const char*, int, ...)>("open");
    // The device file decides who may open the bus, as the kernel's would:
    // its mode, group and access list are the test's to set.
    const int device = real_open(path, (flags & O_ACCMODE) | O_CLOEXEC);
    if (device < 0) return -1;
    static auto real_close = next_definition<int (*)(int)>("close");
    real_close(device);
    Monitor monitor;
    if (!ddc_simulation::load_monitor(bus, monitor)) {
        errno = ENOENT;
        return -1;
    }
    const int descriptor = real_open("/dev/null", O_RDWR | O_CLOEXEC);
    if (descriptor < 0 || descriptor >= channel_count) return descriptor;
    channels[descriptor] = Channel{};
    channels[descriptor].open = true;
    channels[descriptor].monitor = monitor;
    return descriptor;
}

// Paths under /sys are sysfs, whatever file system holds them here.
bool under_sys(const char* path) { return path != nullptr && std::strncmp(path, "/sys", 4) == 0 && (path[4] == '/' || path[4] == '\0'); }

bool descriptor_under_sys(int descriptor) {
    char link[64];
    char target[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", descriptor);
    const ssize_t length = ::readlink(link, target, sizeof target - 1);
    if (length < 0) return false;
    target[length] = '\0';
    return under_sys(target);
}

long sleep_divisor() {
    static const long divisor = [] {
        FILE* file = std::fopen(simulation_file("sleep_divisor").c_str(), "re");
        long value = 1;
        if (file != nullptr) {
            if (std::fscanf(file, "%ld", &value) != 1 || value < 1) value = 1;
            std::fclose(file);
        }
        return value;
    }();
    return divisor;
}

timespec scaled(const timespec& duration) {
    const long divisor = sleep_divisor();
    const long long nanoseconds = (static_cast<long long>(duration.tv_sec) * 1'000'000'000 + duration.tv_nsec) / divisor;
    return timespec{static_cast<time_t>(nanoseconds / 1'000'000'000), static_cast<long>(nanoseconds % 1'000'000'000)};
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
    if (const int bus = bus_of_path(path); bus >= 0) return open_bus(path, flags, bus);
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? va_arg(arguments, mode_t) : 0;
    va_end(arguments);
    static auto real_open = next_definition<int (*)(const char*, int, ...)>("open");
    return real_open(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? va_arg(arguments, mode_t) : 0;
    va_end(arguments);
    return open(path, flags, mode);
}

int __open_2(const char* path, int flags) { return open(path, flags); }
int __open64_2(const char* path, int flags) { return open(path, flags); }

int close(int descriptor) {
    if (Channel* channel = channel_of(descriptor)) channel->open = false;
    static auto real_close = next_definition<int (*)(int)>("close");
    return real_close(descriptor);
}

// ddcutil 2 locks each bus it opens, from parallel threads; every simulated
// bus is /dev/null underneath, so the locks would collide.
int flock(int descriptor, int operation) {
    if (channel_of(descriptor) != nullptr) return 0;
    static auto real_flock = next_definition<int (*)(int, int)>("flock");
    return real_flock(descriptor, operation);
}

int ioctl(int descriptor, unsigned long request, ...) {
    va_list arguments;
    va_start(arguments, request);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    if (Channel* channel = channel_of(descriptor)) return handle_ioctl(*channel, request, argument);
    static auto real_ioctl = next_definition<int (*)(int, unsigned long, ...)>("ioctl");
    return real_ioctl(descriptor, request, argument);
}

ssize_t read(int descriptor, void* buffer, size_t count) {
    if (Channel* channel = channel_of(descriptor))
        return transfer(*channel, channel->address, true, static_cast<unsigned char*>(buffer), count);
    static auto real_read = next_definition<ssize_t (*)(int, void*, size_t)>("read");
    return real_read(descriptor, buffer, count);
}

ssize_t write(int descriptor, const void* buffer, size_t count) {
    if (Channel* channel = channel_of(descriptor)) {
        unsigned char copy[64];
        const std::size_t length = count < sizeof copy ? count : sizeof copy;
        std::memcpy(copy, buffer, length);
        return transfer(*channel, channel->address, false, copy, length) < 0 ? -1 : static_cast<ssize_t>(count);
    }
    static auto real_write = next_definition<ssize_t (*)(int, const void*, size_t)>("write");
    return real_write(descriptor, buffer, count);
}

int statfs(const char* path, struct statfs* status) {
    static auto real_statfs = next_definition<int (*)(const char*, struct statfs*)>("statfs");
    const int result = real_statfs(path, status);
    if (result == 0 && under_sys(path)) status->f_type = SYSFS_MAGIC;
    return result;
}

int fstatfs(int descriptor, struct statfs* status) {
    static auto real_fstatfs = next_definition<int (*)(int, struct statfs*)>("fstatfs");
    const int result = real_fstatfs(descriptor, status);
    if (result == 0 && descriptor_under_sys(descriptor)) status->f_type = SYSFS_MAGIC;
    return result;
}

int statfs64(const char* path, struct statfs64* status) { return statfs(path, reinterpret_cast<struct statfs*>(status)); }
int fstatfs64(int descriptor, struct statfs64* status) {
    return fstatfs(descriptor, reinterpret_cast<struct statfs*>(status));
}

int usleep(useconds_t microseconds) {
    static auto real_nanosleep = next_definition<int (*)(const timespec*, timespec*)>("nanosleep");
    const timespec shorter =
        scaled({static_cast<time_t>(microseconds / 1'000'000), static_cast<long>(microseconds % 1'000'000) * 1000});
    return real_nanosleep(&shorter, nullptr);
}

int nanosleep(const timespec* duration, timespec* remaining) {
    static auto real_nanosleep = next_definition<int (*)(const timespec*, timespec*)>("nanosleep");
    const timespec shorter = scaled(*duration);
    return real_nanosleep(&shorter, remaining);
}

int clock_nanosleep(clockid_t clock, int flags, const timespec* duration, timespec* remaining) {
    static auto real_clock_nanosleep = next_definition<int (*)(clockid_t, int, const timespec*, timespec*)>("clock_nanosleep");
    if (flags & TIMER_ABSTIME) return real_clock_nanosleep(clock, flags, duration, remaining);
    const timespec shorter = scaled(*duration);
    return real_clock_nanosleep(clock, flags, &shorter, remaining);
}

}  // extern "C"
