# Sourced by the pellix-scan checks. scan_home <prefix>: a HOME of its own in $home, holding the
# logging ini of a small log ring $ring, and the name $iqa_ring for the image-quality library's
# ring, both named after <prefix> and the process. At exit the HOME, both rings and, when the
# caller named one in $instance, the SX engine's single-instance semaphore are removed.
scan_home() {
    home=$(mktemp -d)
    ring="$1$$"
    iqa_ring="$1Iqa$$"
    trap 'rm -rf "$home"; rm -f ${instance:+"/dev/shm/sem.$instance"} "/dev/shm/Global\\$ring" "/dev/shm/Global\\${ring}Lk" "/dev/shm/$ring" "/dev/shm/$iqa_ring" "/dev/shm/sem.${iqa_ring}Semaphore"' EXIT
    mkdir -p "$home/Quandor/Logging/Pellix"
    printf '[Logging]\nName=%s\nNumberOfRecords=1000\nLengthOfRecord=256\n' "$ring" >"$home/Quandor/Logging/Pellix/Pellix.ini"
}
