// A window of Winamp's class, "Winamp v1.x", whose text the tests set as Winamp sets it
// for each track: the window that the title module and follow-title look for on Windows.
#ifndef TAVRIN_TESTS_WINAMP_WINDOW_H
#define TAVRIN_TESTS_WINAMP_WINDOW_H

#include <windows.h>

#include <string>

class WinampWindow {
public:
    WinampWindow()
    {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = kClass;
        // A second window of the process finds the class registered already.
        RegisterClassW(&windowClass);
        m_window = CreateWindowW(kClass, L"Winamp 2.95", WS_OVERLAPPEDWINDOW, 0, 0, 275, 116,
                                 nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    }
    ~WinampWindow() { close(); }
    WinampWindow(const WinampWindow&) = delete;
    WinampWindow& operator=(const WinampWindow&) = delete;

    bool ok() const { return m_window != nullptr; }

    // The text from UTF-8, set through the window's own message as Winamp sets it.
    void show(const std::string& utf8)
    {
        std::wstring text(utf8.size() + 1, L'\0');
        const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                          &text[0], static_cast<int>(text.size()));
        text.resize(static_cast<size_t>(n));
        SetWindowTextW(m_window, text.c_str());
    }

    void close()
    {
        if (m_window)
            DestroyWindow(m_window);
        m_window = nullptr;
    }

private:
    static constexpr const wchar_t* kClass = L"Winamp v1.x";
    HWND m_window = nullptr;
};

#endif
