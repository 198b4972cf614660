# join.ps1: joins the .cap files of the folder "in" into joined.cap, in the
# order of their names. The report and the exit code go to join.log.
# Kept in UTF-8 with BOM: without the BOM, Windows PowerShell 5.1 breaks its Japanese.
$files = @(Get-ChildItem -Path in -Filter *.cap | Sort-Object Name | ForEach-Object FullName)
if ($files.Count -eq 0) {
  'No .cap file in the folder "in". Nothing was done.'
} else {
  $arguments = @('joined.cap') + @($files | ForEach-Object { '"' + $_ + '"' })
  $run = Start-Process -FilePath .\capjoin.exe -ArgumentList ($arguments -join ' ') `
    -WorkingDirectory (Get-Location).Path -RedirectStandardOutput join.log -NoNewWindow -Wait -PassThru
  $status = $run.ExitCode
  Add-Content -LiteralPath join.log -Value "exit code: $status"
  Get-Content -LiteralPath join.log -Encoding OEM
  $read = @(Select-String -LiteralPath join.log -Pattern 'から読み取っています' -SimpleMatch -Encoding OEM).Count
  $warnings = @(Select-String -LiteralPath join.log -Pattern '警告|注意' -Encoding OEM).Count
  ""
  "$($files.Count) files named, $read read, exit code $status."
  if ($status -eq 0 -and $read -eq $files.Count -and $warnings -eq 0) {
    "OK: joined.cap is complete."
  } else {
    "*** NOT OK: read join.log before using joined.cap ***"
  }
}
