// A stand-in for BlueZ on the system bus of DBUS_SYSTEM_BUS_ADDRESS (session_bus.h's
// SystemBus): the program tavrin_test_bluez, owning org.bluez and showing the media
// players of phones connected over Bluetooth, driven by this class. Link tavrin_test_mpris
// (tavrin_test_player brings the program along).
//
//     TestBluez bluez;
//     ASSERT_TRUE(bluez.ok());
//     TestPhone phone(bluez, "/org/bluez/hci0/dev_00_11_22_33_44_55/player0");
//     phone.play("Daft Punk", "One More Time", 1);   // InterfacesAdded came before
//     phone.pause();
//     phone.disconnect();                            // InterfacesRemoved
#ifndef TAVRIN_TESTS_TEST_BLUEZ_H
#define TAVRIN_TESTS_TEST_BLUEZ_H

#include <string>

#include "test_player.h"

#ifndef TAVRIN_TEST_BLUEZ
#error "link tavrin_test_mpris, which names the stand-in BlueZ program"
#endif

class TestBluez {
public:
    // ok() once it owns org.bluez.
    TestBluez() : program_(TAVRIN_TEST_BLUEZ, "test BlueZ", nullptr, nullptr) {}

    bool ok() const { return program_.ok(); }
    bool command(const std::string& line) { return program_.command(line); }
    // Exits, and org.bluez has no owner any more.
    void quit() { program_.quit(); }

private:
    DrivenProgram program_;
};

// The player of a phone, which appears (connects) when made.
class TestPhone {
public:
    TestPhone(TestBluez& bluez, const std::string& path)
        : bluez_(bluez), path_(path), connected_(bluez.command("connect " + path))
    {
    }

    bool connected() const { return connected_; }

    // Its Track and the status "playing"; no artist for an empty one, no track number
    // for 0.
    bool play(const std::string& artist, const std::string& title, unsigned track = 0)
    {
        std::string value = "{'Title': <" + DrivenProgram::quote(title) + ">";
        if (!artist.empty())
            value += ", 'Artist': <" + DrivenProgram::quote(artist) + ">";
        if (track != 0)
            value += ", 'TrackNumber': <uint32 " + std::to_string(track) + ">";
        return set_track(value + "}") && set_status("playing");
    }
    bool pause() { return set_status("paused"); }
    // Track in GVariant text form, a{sv}.
    bool set_track(const std::string& gvariant_text)
    {
        return bluez_.command("track " + path_ + " " + gvariant_text);
    }
    bool set_status(const std::string& status)
    {
        return bluez_.command("status " + path_ + " " + status);
    }
    bool disconnect() { return bluez_.command("disconnect " + path_); }

private:
    TestBluez& bluez_;
    std::string path_;
    bool connected_;
};

#endif
