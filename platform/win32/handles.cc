// Windows handles under the streams: the standard handles and whole writes.
// File streams close through files.cc, which replaces a catalogue at close.
#include "platform/common/start.h"
#include "platform/common/streams.h"
#include "platform/win32/host.h"

#include <cstring>
#include <windows.h>

void start_standard_streams()
{
	const HostHandle standard_handles[3] = {
		reinterpret_cast<HostHandle>(GetStdHandle(STD_INPUT_HANDLE)),
		reinterpret_cast<HostHandle>(GetStdHandle(STD_OUTPUT_HANDLE)),
		reinterpret_cast<HostHandle>(GetStdHandle(STD_ERROR_HANDLE)),
	};
	HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
	bool is_device = output != nullptr && output != INVALID_HANDLE_VALUE && GetFileType(output) == FILE_TYPE_CHAR;
	start_streams(standard_handles, is_device);
}

int host_write(HostHandle handle, const void *bytes, size_t length)
{
	HANDLE h = reinterpret_cast<HANDLE>(handle);
	if (h == nullptr || h == INVALID_HANDLE_VALUE)
		return -1;
	const char *p = static_cast<const char *>(bytes);
	while (length > 0) {
		DWORD chunk = length > 0x10000 ? 0x10000 : static_cast<DWORD>(length);
		DWORD written = 0;
		if (!WriteFile(h, p, chunk, &written, nullptr) || written == 0)
			return -1;
		p += written;
		length -= written;
	}
	return 0;
}

// A failure of the program's own goes to standard error as it stands, a
// Windows line end after it, once what standard output holds is out.
void report_failure(const char *text)
{
	stream_flush(standard_output());
	HostHandle error = reinterpret_cast<HostHandle>(GetStdHandle(STD_ERROR_HANDLE));
	host_write(error, text, strlen(text));
	host_write(error, "\r\n", 2);
}

// Windows gives every process its standard handles; DOS names fold the
// letters of the OEM code page.
void start_host()
{
	start_oem_capitals();
}

void host_exit(int status)
{
	ExitProcess(static_cast<UINT>(status));
}
