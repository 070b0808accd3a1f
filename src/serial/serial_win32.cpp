// CSerialPort on the Windows communications API: every operation is one request to
// the driver, the read time limits are the driver's own.
#include <windows.h>

#include <cctype>
#include <cstdint>
#include <string>

#include "modem_lines_win32.h"
#include "port_name_win32.h"
#include "serial_port.h"

namespace {

// Windows handles carry 32 significant bits (they are shared with 32-bit processes
// that way), so the handle fits the port's int field and sign-extends back.
HANDLE AsHandle(int value) {
    return reinterpret_cast<HANDLE>(static_cast<intptr_t>(value));
}
int FromHandle(HANDLE handle) {
    return static_cast<int>(reinterpret_cast<intptr_t>(handle));
}

// Reads the whole state, lets `change` edit it, writes it back; nothing is written
// when the read fails.
template <typename Change>
bool ChangeState(HANDLE port, Change change) {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(port, &dcb) || !change(dcb)) return false;
    return SetCommState(port, &dcb) != 0;
}

}  // namespace

std::string DeviceNameOf(const char* portName) {
    std::string name = portName;
    std::string digits = name.size() > 3 ? name.substr(3) : std::string();
    if (!digits.empty() && digits.back() == ':') digits.pop_back();
    bool comPort = name.size() > 3 && _strnicmp(name.c_str(), "COM", 3) == 0 &&
                   !digits.empty() && digits.size() <= 3 &&
                   digits.find_first_not_of("0123456789") == std::string::npos;
    return comPort ? "\\\\.\\COM" + digits : name;
}

void HoldModemLine(DCB* dcb, ModemLine line, bool assert) {
    if (line == ModemLine::Dtr)
        dcb->fDtrControl = assert ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
    else
        dcb->fRtsControl = assert ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
}

bool CSerialPort::Open(const char* portName) {
    Close();
    m_openError = 0;
    if (!portName) {
        m_openError = ERROR_INVALID_NAME;
        return false;
    }
    std::string device = DeviceNameOf(portName);
    HANDLE port = CreateFileA(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (port == INVALID_HANDLE_VALUE) {
        m_openError = static_cast<int>(GetLastError());
        return false;
    }
    m_handle = FromHandle(port);
    return true;
}

void CSerialPort::Close() {
    if (m_handle < 0) return;
    // Nothing queued may reach the printer after the run.
    PurgeComm(AsHandle(m_handle), PURGE_TXABORT | PURGE_TXCLEAR);
    CloseHandle(AsHandle(m_handle));
    m_handle = -1;
}

bool CSerialPort::SetLineSettings(const char* settings) {
    if (!IsOpen() || !settings) return false;
    return ChangeState(AsHandle(m_handle),
                       [&](DCB& dcb) { return BuildCommDCBA(settings, &dcb) != 0; });
}

bool CSerialPort::SetBaudRate(int32_t bitRate) {
    if (!IsOpen() || bitRate <= 0) return false;
    return ChangeState(AsHandle(m_handle), [&](DCB& dcb) {
        dcb.BaudRate = static_cast<DWORD>(bitRate);
        return true;
    });
}

bool CSerialPort::SetBufferSizes(uint32_t receiveSize, uint32_t sendSize) {
    return IsOpen() && SetupComm(AsHandle(m_handle), receiveSize, sendSize) != 0;
}

bool CSerialPort::SetReadTimeout(int32_t milliseconds) {
    COMMTIMEOUTS timeouts{};
    if (!IsOpen() || milliseconds < 0 || !GetCommTimeouts(AsHandle(m_handle), &timeouts))
        return false;
    // 0: return at once with what is there; n: wait up to n ms for the whole request.
    timeouts.ReadIntervalTimeout = milliseconds == 0 ? MAXDWORD : 0;
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = static_cast<DWORD>(milliseconds);
    return SetCommTimeouts(AsHandle(m_handle), &timeouts) != 0;
}

bool CSerialPort::PurgeInput() {
    return IsOpen() && PurgeComm(AsHandle(m_handle), PURGE_RXCLEAR) != 0;
}

bool CSerialPort::DiscardOutput() {
    return IsOpen() && PurgeComm(AsHandle(m_handle), PURGE_TXABORT | PURGE_TXCLEAR) != 0;
}

bool CSerialPort::WaitUntilSent(int32_t limitMs) {
    if (!IsOpen()) return false;
    DWORD deadline = GetTickCount() + static_cast<DWORD>(limitMs);
    for (;;) {
        DWORD errors = 0;
        COMSTAT status{};
        // A driver that cannot tell its queue counts as sent.
        if (!ClearCommError(AsHandle(m_handle), &errors, &status) || status.cbOutQue == 0)
            return true;
        if (static_cast<LONG>(GetTickCount() - deadline) >= 0) return false;
        Sleep(1);
    }
}

bool CSerialPort::SetDtr() {
    return ChangeModemLine(static_cast<int>(ModemLine::Dtr), true);
}
bool CSerialPort::ClearDtr() {
    return ChangeModemLine(static_cast<int>(ModemLine::Dtr), false);
}
bool CSerialPort::SetRts() {
    return ChangeModemLine(static_cast<int>(ModemLine::Rts), true);
}
bool CSerialPort::ClearRts() {
    return ChangeModemLine(static_cast<int>(ModemLine::Rts), false);
}

bool CSerialPort::ChangeModemLine(int line, bool assert) {
    if (!IsOpen()) return false;
    return ChangeState(AsHandle(m_handle), [&](DCB& dcb) {
        HoldModemLine(&dcb, static_cast<ModemLine>(line), assert);
        return true;
    });
}

bool CSerialPort::WriteByte(int32_t value) {
    if (!IsOpen()) return false;
    uint8_t byte = static_cast<uint8_t>(value & 0xFF);
    DWORD written = 0;
    return WriteFile(AsHandle(m_handle), &byte, 1, &written, nullptr) && written == 1;
}

bool CSerialPort::Write(const uint8_t* data, size_t count) {
    if (!IsOpen() || (!data && count > 0)) return false;
    while (count > 0) {
        DWORD chunk = count > MAXDWORD ? MAXDWORD : static_cast<DWORD>(count);
        DWORD written = 0;
        // A write that takes nothing would repeat for ever: the driver has stopped sending.
        if (!WriteFile(AsHandle(m_handle), data, chunk, &written, nullptr) || written == 0)
            return false;
        data += written;
        count -= written;
    }
    return true;
}

bool CSerialPort::Read(void* buffer, uint32_t count, uint32_t* received) {
    DWORD got = 0;
    bool ok = IsOpen() && (buffer || count == 0) &&
              ReadFile(AsHandle(m_handle), buffer, count, &got, nullptr) != 0;
    if (received) *received = ok ? got : 0;
    return ok;
}

bool CSerialPort::ReadByte(uint8_t* value) {
    uint32_t got = 0;
    return Read(value, 1, &got) && got == 1;
}
