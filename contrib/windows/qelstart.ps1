# qelstart.ps1: the function qelstart for PowerShell. Dot-sourced (from
# $PROFILE: . 'C:\Program Files\qelstart\qelstart.ps1') it defines the
# function; run as a script it runs it once. The function starts
# bin\qelstart.exe from this file's folder with COMSPEC set to the
# bin\doscmd.exe beside it, for this run only, and gives the run a new
# record file of its own in a new folder under $env:TEMP (QEL_CWD_FILE).
# When the run wrote an absolute path there naming an existing folder, the
# session changes into it, as DOS keeps the current directory. The record
# is removed on every way out, and the program's exit status is left in
# $LASTEXITCODE. As qelstart.cmd does, it first removes the records that
# launches no longer running left behind (a window closed during a run):
# the program holds its record without delete sharing while it runs, so
# only an empty record that can be deleted goes, with its folder.

function qelstart {
	$programs = Join-Path $PSScriptRoot 'bin'
	$folder = $null
	$record = $null
	$status = $null
	$savedComSpec = $env:ComSpec
	$savedRecord = $env:QEL_CWD_FILE
	try {
		if ($env:TEMP -and (Test-Path -LiteralPath $env:TEMP -PathType Container)) {
			foreach ($stale in Get-ChildItem -LiteralPath $env:TEMP -Directory -Filter 'qelstart-*' -ErrorAction SilentlyContinue) {
				$staleRecord = Join-Path $stale.FullName 'cwd'
				try {
					if ((Test-Path -LiteralPath $staleRecord -PathType Leaf) -and (Get-Item -LiteralPath $staleRecord).Length -eq 0) {
						[System.IO.File]::Delete($staleRecord)
						[System.IO.Directory]::Delete($stale.FullName)
					}
				} catch {
				}
			}
			try {
				$folder = Join-Path $env:TEMP ('qelstart-' + [guid]::NewGuid().ToString('N'))
				[void][System.IO.Directory]::CreateDirectory($folder)
				$record = Join-Path $folder 'cwd'
			} catch {
				$folder = $null
			}
		}
		$env:ComSpec = Join-Path $programs 'doscmd.exe'
		$env:QEL_CWD_FILE = $record
		& (Join-Path $programs 'qelstart.exe') @args
		$status = $LASTEXITCODE
		$env:ComSpec = $savedComSpec
		$env:QEL_CWD_FILE = $savedRecord
		if ($record -and (Test-Path -LiteralPath $record -PathType Leaf)) {
			# The path is in the console's code page, as the program wrote it.
			$target = [System.IO.File]::ReadAllText($record, [Console]::InputEncoding)
			if ($target -match '^([A-Za-z]:\\|\\\\)' -and (Test-Path -LiteralPath $target -PathType Container)) {
				Set-Location -LiteralPath $target
			}
		}
	} finally {
		$env:ComSpec = $savedComSpec
		$env:QEL_CWD_FILE = $savedRecord
		if ($folder) {
			Remove-Item -LiteralPath $folder -Recurse -Force -ErrorAction SilentlyContinue
		}
		if ($null -ne $status) {
			$global:LASTEXITCODE = $status
		}
	}
}

# Run as a script rather than dot-sourced: run the program once. A script
# shares the session's location, so the change of folder stays.
if ($MyInvocation.InvocationName -ne '.') {
	qelstart @args
	exit $LASTEXITCODE
}
