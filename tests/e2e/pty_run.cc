// The pseudo-terminal harness: a pty pair of the harness's own, libvterm
// reading the master side, and on the slave side a stand-in for a user's
// job-control shell that leads the terminal's session and runs the program
// as a job of its own, as an interactive shell does. The stand-in does no
// more than such a shell would for the program: it sets the foreground
// process group, and never touches the terminal's mode or signals.
#include "tests/e2e/pty_run.h"
#include "tests/temp_dir.h"

#include <vterm.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The terminal's replies (to a status request, say) go back to the program.
void answer_terminal(const char *bytes, size_t length, void *user)
{
	PtyRun *run = static_cast<PtyRun *>(user);
	while (length > 0) {
		ssize_t n = write(run->master, bytes, length);
		if (n <= 0)
			break;
		bytes += n;
		length -= static_cast<size_t>(n);
	}
}

void append_utf8(std::string &out, uint32_t c)
{
	if (c < 0x80) {
		out += static_cast<char>(c);
	} else if (c < 0x800) {
		out += static_cast<char>(0xc0 | (c >> 6));
		out += static_cast<char>(0x80 | (c & 0x3f));
	} else {
		out += static_cast<char>(0xe0 | (c >> 12));
		out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
		out += static_cast<char>(0x80 | (c & 0x3f));
	}
}

// Feeds the terminal whatever the master side holds now, without waiting.
void drain(PtyRun *run)
{
	for (;;) {
		struct pollfd in = {run->master, POLLIN, 0};
		if (poll(&in, 1, 0) <= 0 || !(in.revents & POLLIN))
			return;
		char buffer[4096];
		ssize_t n = read(run->master, buffer, sizeof buffer);
		if (n <= 0)
			return;
		run->output.append(buffer, static_cast<size_t>(n));
		vterm_input_write(run->vt, buffer, static_cast<size_t>(n));
	}
}

// Reads exactly `length` bytes from `fd` within `timeout_ms`; whether it did.
bool read_exactly(int fd, void *bytes, size_t length, int timeout_ms)
{
	char *at = static_cast<char *>(bytes);
	auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
	while (length > 0) {
		struct pollfd in = {fd, POLLIN, 0};
		int left = static_cast<int>(
			std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
		if (poll(&in, 1, left < 0 ? 0 : left) <= 0)
			return false;
		ssize_t n = read(fd, at, length);
		if (n <= 0)
			return false;
		at += n;
		length -= static_cast<size_t>(n);
	}
	return true;
}

// Notes the program's end, waiting for it up to `wait_ms`.
void check_exit(PtyRun *run, int wait_ms = 0)
{
	if (run->exited)
		return;
	int status;
	if (run->shell > 0) {
		if (read_exactly(run->shell_report, &status, sizeof status, wait_ms)) {
			run->exited = true;
			run->wait_status = status;
		}
	} else if (waitpid(run->pid, &status, wait_ms > 0 ? 0 : WNOHANG) == run->pid) {
		run->exited = true;
		run->wait_status = status;
	}
}

// Changes into `path` a component at a time, so that a directory deeper
// than the host's longest path can be reached; 0, or -1.
int chdir_step_by_step(const std::string &path)
{
	if (path[0] == '/' && chdir("/") != 0)
		return -1;
	size_t start = 0;
	while (start < path.size()) {
		size_t end = path.find('/', start);
		if (end == std::string::npos)
			end = path.size();
		if (end > start && chdir(path.substr(start, end - start).c_str()) != 0)
			return -1;
		start = end + 1;
	}
	return 0;
}

// In a forked child: the run's directory, limits and clean signal state, then exec.
[[noreturn]] void exec_program(const RunOptions &options, std::vector<char *> &argv, std::vector<char *> &envp)
{
	for (int sig = 1; sig < NSIG; sig++)
		signal(sig, SIG_DFL);
	for (int sig : options.ignored_signals)
		signal(sig, SIG_IGN);
	sigset_t mask;
	sigemptyset(&mask);
	for (int sig : options.blocked_signals)
		sigaddset(&mask, sig);
	sigprocmask(SIG_SETMASK, &mask, nullptr);
	if (options.file_size_limit >= 0) {
		struct rlimit limit = {static_cast<rlim_t>(options.file_size_limit), static_cast<rlim_t>(options.file_size_limit)};
		setrlimit(RLIMIT_FSIZE, &limit);
	}
	if (options.stack_limit >= 0) {
		struct rlimit limit;
		getrlimit(RLIMIT_STACK, &limit);
		limit.rlim_cur = static_cast<rlim_t>(options.stack_limit);
		setrlimit(RLIMIT_STACK, &limit);
	}
	if (options.as_ordinary_user && geteuid() == 0 &&
	    (setgroups(0, nullptr) != 0 || setgid(OTHER_USER_ID) != 0 || setuid(OTHER_USER_ID) != 0))
		_exit(125);
	if (!options.directory.empty() && chdir_step_by_step(options.directory) != 0)
		_exit(126);
	execve(argv[0], argv.data(), envp.data());
	_exit(127);
}

// The program as the user of the run can reach it. A run as an ordinary
// user from a suite running as root may find the build tree closed to it (a
// checkout in a private directory), so it gets a copy in a directory
// anyone can enter, made once per program and removed when the tests end.
std::string reachable_program(const RunOptions &options)
{
	if (!options.as_ordinary_user || geteuid() != 0)
		return options.program;
	static std::map<std::string, std::string> copies;
	static std::string directory;
	auto known = copies.find(options.program);
	if (known != copies.end())
		return known->second;
	if (directory.empty()) {
		directory = make_temp_dir();
		chmod(directory.c_str(), 0755);
		atexit([] { remove_tree(directory); });
	}
	std::string copy = directory + "/" + std::to_string(copies.size()) + "-" +
			   options.program.substr(options.program.rfind('/') + 1);
	std::ifstream in(options.program, std::ios::binary);
	std::ofstream(copy, std::ios::binary) << in.rdbuf();
	chmod(copy.c_str(), 0755);
	return copies[options.program] = copy;
}

// argv and envp of `options`, pointing into `strings`.
void make_vectors(const RunOptions &options, std::vector<std::string> &strings, std::vector<char *> &argv,
		  std::vector<char *> &envp)
{
	strings = {reachable_program(options)};
	strings.insert(strings.end(), options.arguments.begin(), options.arguments.end());
	size_t argc = strings.size();
	strings.insert(strings.end(), options.environment.begin(), options.environment.end());
	for (size_t i = 0; i < strings.size(); i++)
		(i < argc ? argv : envp).push_back(strings[i].data());
	argv.push_back(nullptr);
	envp.push_back(nullptr);
}

// In a forked child: the program as the leader of a new session on the
// terminal `slave`, so that its process group is orphaned.
[[noreturn]] void start_orphaned(const RunOptions &options, int slave, std::vector<char *> &argv, std::vector<char *> &envp)
{
	setsid();
	ioctl(slave, TIOCSCTTY, 0);
	dup2(slave, 0);
	dup2(slave, 1);
	dup2(slave, 2);
	exec_program(options, argv, envp);
}

// Set in the stand-in shell when the terminal hangs up.
volatile sig_atomic_t hung_up;

// In a forked child: the stand-in shell. It leads a new session with
// `slave` as its controlling terminal, starts the program in a process
// group of its own (the foreground one for a foreground job), reports the
// program's pid and then its wait status on `report`, obeys `control`, and
// takes the terminal back once the program has ended, as shells do.
[[noreturn]] void act_as_shell(const RunOptions &options, int slave, int control, int report,
			       std::vector<char *> &argv, std::vector<char *> &envp)
{
	// Nothing of the test's (a lock it holds, say) stays open in the shell.
	int open_max = static_cast<int>(sysconf(_SC_OPEN_MAX));
	for (int fd = 3; fd < (open_max > 0 ? open_max : 1024); fd++)
		if (fd != slave && fd != control && fd != report)
			close(fd);
	setsid();
	ioctl(slave, TIOCSCTTY, 0);
	// A shell ignores the job-control signals itself; its jobs get the defaults.
	signal(SIGTTOU, SIG_IGN);
	signal(SIGTTIN, SIG_IGN);
	signal(SIGTSTP, SIG_IGN);
	// Hung up, it passes the hang-up on to its job (below).
	signal(SIGHUP, [](int) { hung_up = 1; });
	bool foreground = options.job == FOREGROUND_JOB;
	pid_t program = fork();
	if (program == 0) {
		setpgid(0, 0);
		if (foreground)
			tcsetpgrp(slave, getpid());
		dup2(slave, 0);
		dup2(slave, 1);
		dup2(slave, 2);
		close(control);
		close(report);
		exec_program(options, argv, envp);
	}
	if (program < 0)
		_exit(1);
	setpgid(program, program);
	if (foreground)
		tcsetpgrp(slave, program);
	if (write(report, &program, sizeof program) != sizeof program)
		_exit(1);
	bool running = true;
	for (;;) {
		struct pollfd in = {control, POLLIN, 0};
		if (poll(&in, 1, 10) > 0) {
			char command;
			if (read(control, &command, 1) != 1) {
				if (running) {
					kill(-program, SIGKILL);
					waitpid(program, nullptr, 0);
				}
				_exit(0);
			}
			if (command == 'f' && running) {
				tcsetpgrp(slave, program);
				kill(-program, SIGCONT);
			}
			if (command == 'b' && running)
				tcsetpgrp(slave, getpgrp());
		}
		if (hung_up && running) {
			hung_up = 0;
			kill(-program, SIGHUP);
			kill(-program, SIGCONT);
		}
		int status;
		if (running && waitpid(program, &status, WNOHANG) == program) {
			running = false;
			tcsetpgrp(slave, getpgrp());
			if (write(report, &status, sizeof status) != sizeof status)
				_exit(1);
		}
	}
}

} // namespace

std::vector<std::string> base_environment(const std::string &home)
{
	return {"PATH=/usr/bin:/bin", "TERM=xterm", "TZ=UTC", "HOME=" + home, "XDG_STATE_HOME=" + home + "/state"};
}

PtyRun *start_in_pty(const RunOptions &options)
{
	PtyRun *run = new PtyRun;
	run->rows = options.rows;
	run->columns = options.columns;
	struct winsize size = {};
	size.ws_row = static_cast<unsigned short>(options.rows);
	size.ws_col = static_cast<unsigned short>(options.columns);
	int &slave = run->slave;
	if (openpty(&run->master, &slave, nullptr, nullptr, &size) != 0) {
		delete run;
		return nullptr;
	}
	tcgetattr(slave, &run->mode_before);
	// The flag belongs to the open file the program gets as 0, 1 and 2, as
	// a login shell's terminal is one open file shared by every job.
	if (options.terminal_non_blocking)
		fcntl(slave, F_SETFL, fcntl(slave, F_GETFL) | O_NONBLOCK);
	fcntl(run->master, F_SETFD, FD_CLOEXEC);
	fcntl(slave, F_SETFD, FD_CLOEXEC);

	run->vt = vterm_new(options.rows, options.columns);
	vterm_set_utf8(run->vt, 1);
	run->screen = vterm_obtain_screen(run->vt);
	vterm_screen_reset(run->screen, 1);
	vterm_output_set_callback(run->vt, answer_terminal, run);
	if (!options.screen_before.empty())
		vterm_input_write(run->vt, options.screen_before.data(), options.screen_before.size());

	std::vector<std::string> strings;
	std::vector<char *> argv, envp;
	make_vectors(options, strings, argv, envp);
	send_keys(run, options.keys_before);
	if (options.job == ORPHANED_SESSION_LEADER) {
		run->pid = fork();
		if (run->pid == 0)
			start_orphaned(options, slave, argv, envp);
		return run;
	}
	int control[2], report[2];
	if (pipe2(control, O_CLOEXEC) != 0 || pipe2(report, O_CLOEXEC) != 0) {
		finish(run);
		return nullptr;
	}
	run->shell = fork();
	if (run->shell == 0) {
		close(run->master);
		close(control[1]);
		close(report[0]);
		act_as_shell(options, slave, control[0], report[1], argv, envp);
	}
	close(control[0]);
	close(report[1]);
	run->shell_control = control[1];
	run->shell_report = report[0];
	if (run->shell < 0 || !read_exactly(run->shell_report, &run->pid, sizeof run->pid, 5000)) {
		finish(run);
		return nullptr;
	}
	return run;
}

void bring_to_foreground(PtyRun *run)
{
	char command = 'f';
	if (write(run->shell_control, &command, 1) != 1)
		perror("bring_to_foreground");
}

void move_to_background(PtyRun *run)
{
	char command = 'b';
	if (write(run->shell_control, &command, 1) != 1)
		perror("move_to_background");
}

void hang_up(PtyRun *run)
{
	drain(run);
	close(run->master);
	run->master = -1;
}

bool pump(PtyRun *run, int wait_ms)
{
	struct pollfd in = {run->master, POLLIN, 0};
	int ready = poll(&in, 1, wait_ms);
	if (ready > 0 && (in.revents & POLLIN)) {
		char buffer[4096];
		ssize_t n = read(run->master, buffer, sizeof buffer);
		if (n > 0) {
			run->output.append(buffer, static_cast<size_t>(n));
			vterm_input_write(run->vt, buffer, static_cast<size_t>(n));
			return true;
		}
	}
	check_exit(run);
	return !run->exited;
}

bool wait_until(PtyRun *run, const std::function<bool()> &condition, int timeout_ms)
{
	auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
	while (!condition()) {
		if (std::chrono::steady_clock::now() > deadline)
			return false;
		if (!pump(run, 20)) {
			drain(run);
			return condition();
		}
	}
	return true;
}

bool wait_for_text(PtyRun *run, int row, int column, const std::string &text, int timeout_ms)
{
	return wait_until(run, [&] { return row_text(run, row).compare(static_cast<size_t>(column - 1), text.size(), text) == 0; },
			  timeout_ms);
}

void send_keys(PtyRun *run, const std::string &keys)
{
	answer_terminal(keys.data(), keys.size(), run);
}

std::string row_text(PtyRun *run, int row)
{
	std::string text;
	for (int col = 0; col < run->columns; col++) {
		VTermScreenCell cell;
		VTermPos pos = {row - 1, col};
		vterm_screen_get_cell(run->screen, pos, &cell);
		if (cell.chars[0] == 0)
			text += ' ';
		else
			append_utf8(text, cell.chars[0]);
	}
	return text;
}

std::pair<int, int> cursor(PtyRun *run)
{
	VTermPos pos;
	vterm_state_get_cursorpos(vterm_obtain_state(run->vt), &pos);
	return {pos.col + 1, pos.row + 1};
}

int wait_for_exit(PtyRun *run, int timeout_ms)
{
	auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
	while (!run->exited) {
		if (std::chrono::steady_clock::now() > deadline) {
			kill(-run->pid, SIGKILL);
			check_exit(run, 5000);
			run->exited = true;
			return -1;
		}
		pump(run, 20);
	}
	drain(run); // what it wrote before it ended is still in the master side
	return WIFEXITED(run->wait_status) ? WEXITSTATUS(run->wait_status) : -1;
}

struct termios terminal_mode(PtyRun *run)
{
	struct termios mode = {};
	tcgetattr(run->slave, &mode);
	return mode;
}

// In canonical mode the terminal counts only whole lines as readable, so
// the count is taken with canonical mode off for a moment (bytes typed
// after the program ended, in the terminal's own mode, count too), and the
// mode is put back as it was.
int unread_input(PtyRun *run)
{
	struct termios mode, counting;
	bool changed = tcgetattr(run->slave, &mode) == 0 && (mode.c_lflag & ICANON) != 0;
	if (changed) {
		counting = mode;
		counting.c_lflag &= ~static_cast<tcflag_t>(ICANON);
		tcsetattr(run->slave, TCSANOW, &counting);
	}
	int count = 0;
	ioctl(run->slave, FIONREAD, &count);
	if (changed)
		tcsetattr(run->slave, TCSANOW, &mode);
	return count;
}

void finish(PtyRun *run)
{
	if (run == nullptr)
		return;
	if (run->pid > 0) // what the program left behind in its group, too
		kill(-run->pid, SIGKILL);
	if (run->shell > 0) {
		close(run->shell_control);
		close(run->shell_report);
		waitpid(run->shell, nullptr, 0);
	} else if (!run->exited && run->pid > 0) {
		waitpid(run->pid, nullptr, 0);
	}
	close(run->slave);
	close(run->master);
	vterm_free(run->vt);
	delete run;
}

PipedResult run_piped(const RunOptions &options, const std::string &input, int timeout_ms)
{
	int in[2], out[2], err[2];
	if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0)
		return {-1, "", ""};
	std::vector<std::string> strings;
	std::vector<char *> argv, envp;
	make_vectors(options, strings, argv, envp);
	pid_t child = fork();
	if (child == 0) {
		setsid();
		dup2(in[0], 0);
		dup2(out[1], 1);
		dup2(err[1], 2);
		if (!options.output_file.empty()) {
			int file = open(options.output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
			if (file < 0 || dup2(file, 1) != 1)
				_exit(126);
		}
		close(in[0]), close(in[1]), close(out[0]), close(out[1]), close(err[0]), close(err[1]);
		exec_program(options, argv, envp);
	}
	close(in[0]);
	close(out[1]);
	close(err[1]);
	signal(SIGPIPE, SIG_IGN);
	if (!input.empty() && write(in[1], input.data(), input.size()) < 0)
		perror("write");
	close(in[1]);
	PipedResult result{-1, "", ""};
	auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
	struct pollfd p[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
	std::string *texts[2] = {&result.output, &result.errors};
	while (p[0].fd >= 0 || p[1].fd >= 0) {
		if (poll(p, 2, 50) > 0) {
			for (int i = 0; i < 2; i++) {
				if (p[i].revents == 0)
					continue;
				char buffer[4096];
				ssize_t n = read(p[i].fd, buffer, sizeof buffer);
				if (n > 0) {
					texts[i]->append(buffer, static_cast<size_t>(n));
				} else {
					close(p[i].fd);
					p[i].fd = -1;
				}
			}
		}
		if (std::chrono::steady_clock::now() > deadline) {
			kill(-child, SIGKILL);
			break;
		}
	}
	for (const struct pollfd &open_end : p)
		if (open_end.fd >= 0)
			close(open_end.fd);
	int status = 0;
	waitpid(child, &status, 0);
	if (WIFEXITED(status) && std::chrono::steady_clock::now() <= deadline)
		result.status = WEXITSTATUS(status);
	return result;
}
