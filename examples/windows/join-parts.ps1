# join-parts.ps1 [FOLDER]: joins the .cap files of FOLDER (default: in), in
# the order of their names, into joined.cap beside this script, wherever it is
# started from, always in parts of 200 files at most: part1.cap with
# part1.log, part2.cap..., then the parts into joined.cap (join.log), in parts
# of parts when there are more than 200 parts. Run as a file, it ends with
# exit code 0 for OK and 1 for NOT OK.
# Kept in UTF-8 with BOM: without the BOM, Windows PowerShell 5.1 breaks its Japanese.
$size = 200  # the files that a run takes at most; 0: as many as a command line holds
$folder = 'in'
if ($args.Count -gt 0) { $folder = [string]$args[0] }
# This script's folder ($PSScriptRoot, which PowerShell 2 lacks); pasted, the current one.
$here = $PSScriptRoot
if (-not $here -and $MyInvocation.MyCommand.Path) { $here = Split-Path -Parent $MyInvocation.MyCommand.Path }
if (-not $here) { $here = (Get-Location).Path }
Push-Location -LiteralPath $here
$program = Join-Path $here 'capjoin.exe'
$room = 30000 - $program.Length  # a command line holds 32767 characters
$script:failed = $false
$script:first = $true
$code = 1

# Split-Runs NAMES: NAMES in runs that one command line holds (of $size at
# most), into $script:runs.
function Split-Runs($names) {
  $script:runs = New-Object System.Collections.ArrayList
  $run = New-Object System.Collections.ArrayList
  $length = 0
  foreach ($name in $names) {
    if ($run.Count -gt 0 -and ($length + $name.Length + 3 -gt $room -or ($size -gt 0 -and $run.Count -eq $size))) {
      [void]$script:runs.Add($run.ToArray())
      $run = New-Object System.Collections.ArrayList
      $length = 0
    }
    [void]$run.Add($name)
    $length += $name.Length + 3
  }
  [void]$script:runs.Add($run.ToArray())
}

# Join-Run DEST LOG WHOLE NAMES: one run, its report, standard error and exit
# code into LOG, and its checks. WHOLE shows the log; else each line with a tag
# is shown after the reading line of the file it came from, each after its
# number in LOG.
function Join-Run($destination, $log, $whole, $names) {
  $errors = $log -replace '\.log$', '.err'
  $arguments = @($destination) + @($names | ForEach-Object { '"' + $_ + '"' })
  $run = Start-Process -FilePath $program -ArgumentList ($arguments -join ' ') -WorkingDirectory $here `
    -RedirectStandardOutput (Join-Path $here $log) -RedirectStandardError (Join-Path $here $errors) `
    -NoNewWindow -Wait -PassThru
  $status = $run.ExitCode
  $lines = @(Get-Content -LiteralPath $errors -Encoding OEM)
  if ($lines.Count -gt 0) { Add-Content -LiteralPath $log -Value $lines -Encoding OEM }
  Remove-Item -LiteralPath $errors
  Add-Content -LiteralPath $log -Value "exit code: $status"
  $lines = @(Get-Content -LiteralPath $log -Encoding OEM)
  # The tags anywhere in a line, but in the lines that carry a name (the
  # creating line and each reading line); and the first file opens the join
  # with its version record: its notice stands before the second reading line.
  $read = 0
  $second = 0
  $notice = 0
  $tagged = $false
  $reading = ''
  $shown = @()
  for ($i = 0; $i -lt $lines.Count; $i++) {
    $line = [string]$lines[$i]
    $number = $i + 1
    if ($line.Contains('から読み取っています')) {
      $read++
      if ($read -eq 2) { $second = $number }
      $reading = "${number}:$line"
      continue
    }
    if ($number -eq 1 -and $line.StartsWith('作成ファイル ', [StringComparison]::Ordinal)) { continue }
    if ($notice -eq 0 -and $line.Contains('成功通知: バージョンレコードを検出し')) { $notice = $number }
    if ($line.Contains('失敗警告: ') -or $line.Contains('  注意  : ') -or $line.Contains('  警告  : ')) {
      $tagged = $true
      if ($reading) { $shown += $reading }
      $reading = ''
      $shown += "${number}:$line"
    }
  }
  if ($whole) {
    $lines
    ''
  }
  "${log}: $($names.Count) files named, $read read, exit code $status."
  if (-not $whole) { $shown }
  if ($status -ne 0 -or $read -ne $names.Count -or $tagged) { $script:failed = $true }
  if ($script:first -and ($notice -eq 0 -or ($second -gt 0 -and $notice -gt $second))) {
    "${log}: the first file has no version record."
    $script:failed = $true
  }
  $script:first = $false
}

# A capture is a file whose own extension is .cap, in any case, and that is
# neither hidden nor system; each other file is listed.
$captures = @()
$others = @()
if (Test-Path -LiteralPath $folder -PathType Container) {
  'Folder: ' + (Get-Item -LiteralPath $folder).FullName
  foreach ($item in @(Get-ChildItem -LiteralPath $folder -Force | Sort-Object Name)) {
    if ($item.PSIsContainer) { continue }
    if ($item.Extension -eq '.cap' -and ([int]$item.Attributes -band 6) -eq 0) {
      $captures += Join-Path $folder $item.Name
    } else {
      $others += $item.Name
    }
  }
}
if ($captures.Count -eq 0) {
  'No .cap file in the folder "' + $folder + '". Nothing was done.'
} elseif (-not (Test-Path -LiteralPath $program -PathType Leaf)) {
  'No capjoin.exe in the folder "' + $here + '". Nothing was done.'
} else {
  $part = 0
  Split-Runs $captures
  if ($script:runs.Count -eq 1 -and $size -eq 0) {
    Join-Run 'joined.cap' 'join.log' $true $script:runs[0]
  } else {
    do {
      $parts = @()
      foreach ($names in $script:runs) {
        $part++
        Join-Run "part$part.cap" "part$part.log" $false $names
        $parts += "part$part.cap"
      }
      Split-Runs $parts
    } while ($script:runs.Count -gt 1)
    Join-Run 'joined.cap' 'join.log' $false $script:runs[0]
    ''
  }
  foreach ($name in $others) { "not joined: $name" }
  if ($script:failed) {
    $logs = 'the logs above'
    if ($part -eq 0) { $logs = 'join.log' }
    "*** NOT OK: read $logs before using joined.cap ***"
  } else {
    'OK: joined.cap is complete.'
    $code = 0
  }
}
Pop-Location
# Run as a file: its exit code. Pasted into a console, which exit would close: none.
if ($MyInvocation.MyCommand.Path) { exit $code }
