// The engine's serial line: one open port at a time, every operation one short
// request to the driver, failures reported only as false.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class CSerialPort {
  public:
    CSerialPort() = default;
    ~CSerialPort() { Close(); }
    CSerialPort(const CSerialPort&) = delete;
    CSerialPort& operator=(const CSerialPort&) = delete;

    // Opens an existing device for exclusive, blocking use; the name is used unchanged.
    bool Open(const char* portName);
    // The system's error code (errno, GetLastError) of the last Open that failed; 0 after
    // one that succeeded. EBUSY / ERROR_ACCESS_DENIED when another run holds the port.
    int OpenError() const { return m_openError; }
    // Why the last Open went ahead without the lock that keeps our runs apart ("" when it
    // had the lock, or where the system's own open is exclusive).
    const std::string& LockNote() const { return m_lockNote; }
    // Releases the port; harmless without one.
    void Close();
    bool IsOpen() const { return m_handle >= 0; }

    // Applies a mode text such as "baud=9600 parity=n data=8 stop=2 dtr=off".
    bool SetLineSettings(const char* settings);
    // Changes the bit rate only; framing and modem lines stay as they were.
    bool SetBaudRate(int32_t bitRate);
    bool SetBufferSizes(uint32_t receiveSize, uint32_t sendSize);
    // 0: reads return at once with what is there; n > 0: reads wait up to n ms in total.
    bool SetReadTimeout(int32_t milliseconds);
    bool PurgeInput();
    // Drops output the driver has not sent yet, so that nothing reaches the line later.
    bool DiscardOutput();
    // Waits until the output queue is empty, for at most `limitMs`; false when it is not.
    bool WaitUntilSent(int32_t limitMs);
    bool SetDtr();
    bool ClearDtr();
    bool SetRts();
    bool ClearRts();
    // Sends the low 8 bits of `value`.
    bool WriteByte(int32_t value);
    // Sends `count` bytes in one request: the frame bytes between two polls go out together.
    bool Write(const uint8_t* data, size_t count);
    // Up to `count` bytes under the read time limit; running out of time is no failure.
    bool Read(void* buffer, uint32_t count, uint32_t* received);
    // True only when exactly one byte came in time.
    bool ReadByte(uint8_t* value);

  private:
    bool ChangeModemLine(int line, bool assert);

    bool FailOpen(int error);

    int m_handle = -1;
    int m_portLock = -1;  // POSIX: the lock file that keeps our other runs off the device
    int m_openError = 0;
    std::string m_lockNote;
    int32_t m_readTimeoutMs = 0;  // kept here: waits are made with poll(), not per byte
};
