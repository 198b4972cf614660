# join-parts.ps1: joins the .cap files of the folder "in" into joined.cap,
# 200 files a part: part1.cap (log part1.log), part2.cap (log part2.log)...,
# then the parts (log joined.log).
# Kept in UTF-8 with BOM: without the BOM, Windows PowerShell 5.1 breaks its Japanese.
$size = 200
$script:failed = $false
function Join-Part($destination, $log, $names) {
  $arguments = @($destination) + @($names | ForEach-Object { '"' + $_ + '"' })
  $run = Start-Process -FilePath .\capjoin.exe -ArgumentList ($arguments -join ' ') `
    -WorkingDirectory (Get-Location).Path -RedirectStandardOutput $log -NoNewWindow -Wait -PassThru
  $status = $run.ExitCode
  Add-Content -LiteralPath $log -Value "exit code: $status"
  $read = @(Select-String -LiteralPath $log -Pattern 'から読み取っています' -SimpleMatch -Encoding OEM).Count
  "${log}: $($names.Count) files named, $read read, exit code $status."
  $warnings = @(Select-String -LiteralPath $log -Pattern '警告|注意' -Encoding OEM)
  $warnings | ForEach-Object Line
  if ($status -ne 0 -or $read -ne $names.Count -or $warnings.Count -ne 0) { $script:failed = $true }
}
$files = @(Get-ChildItem -Path in -Filter *.cap | Sort-Object Name | ForEach-Object FullName)
if ($files.Count -eq 0) {
  'No .cap file in the folder "in". Nothing was done.'
} else {
  $parts = @()
  for ($i = 0; $i -lt $files.Count; $i += $size) {
    $part = "part$($parts.Count + 1).cap"
    Join-Part $part ($part -replace '\.cap$', '.log') $files[$i..([Math]::Min($i + $size, $files.Count) - 1)]
    $parts += $part
  }
  Join-Part joined.cap joined.log $parts
  ""
  if ($script:failed) { "*** NOT OK: read the logs above before using joined.cap ***" } else { "OK: joined.cap is complete." }
}
