; KEYFEED SETTLE FILE: a resident key feeder for the bridge tests. FILE holds key codes as
; decimal numbers (the character code, or minus the scan code for an extended key). From the
; timer tick it puts the next key into the BIOS keyboard buffer once BRAXMOOR.EXE has shown a
; frame in which the program began a new wait for a key (BRAXMOOR.EXE sets the cursor once per
; frame, with the frame's key-wait count in cx), SETTLE ticks have passed since, and the buffer
; is empty. Both interrupts are chained.
; For each key sent it records the tick it was sent, the tick of the first frame shown after it,
; and a hash of the screen it was sent on, and it counts the ticks at which the PC speaker was
; sounding; SCRDUMP appends the records and the count to its dump.

bits 16
cpu 286
org 100h

kMaxKeys        equ 128

start:
        jmp near init
signature       db 'KFD1'       ; at 103h, where SCRDUMP looks
records_len     dw 2 + 6 * kMaxKeys + 2
records_at      dw sent

old_1c          dd 0
old_10          dd 0
settle          dw 4
key_count       dw 0
waits           dw 0            ; key-wait count of the last frame shown
waits_at_key    dw 0            ; and when the last key was sent
last_frame      dw 0            ; tick of the last frame shown
waiting         db 0            ; 1 while the frame after the last key is not seen
sent            dw 0            ; the record area: keys sent, then per key
records         times kMaxKeys dw 0, 0, 0   ; sent at, first frame at, screen hash
speaker_ticks   dw 0
keys            times kMaxKeys dw 0

VideoHook:
        cmp ah, 02h
        jne .chain
        push ax
        push ds
        push bx
        push 40h
        pop ds
        mov ax, [6Ch]
        push cs
        pop ds
        mov [last_frame], ax
        mov [waits], cx
        cmp byte [waiting], 0
        je .done
        mov byte [waiting], 0
        mov bx, [sent]
        dec bx
        imul bx, bx, 6
        mov [records + bx + 2], ax
.done:
        pop bx
        pop ds
        pop ax
.chain:
        jmp far [cs:old_10]

TimerHook:
        pushf
        call far [cs:old_1c]
        pusha
        push ds
        push es
        push cs
        pop ds
        in al, 61h              ; the speaker sounds while the timer drives it and it is on
        and al, 3
        cmp al, 3
        jne .quiet
        inc word [speaker_ticks]
.quiet:
        mov ax, [sent]
        cmp ax, [key_count]
        jae .done
        push 40h
        pop es
        mov ax, [es:1Ah]        ; keys still waiting in the BIOS buffer
        cmp ax, [es:1Ch]
        jne .done
        mov ax, [waits]
        cmp ax, [waits_at_key]
        je .done
        mov dx, [es:6Ch]
        mov ax, dx
        sub ax, [last_frame]
        cmp ax, [settle]
        jb .done
        mov ax, [waits]
        mov [waits_at_key], ax
        mov bx, [sent]
        imul di, bx, 6
        mov [records + di], dx
        mov word [records + di + 2], 0
        ; hash of the screen the key is sent on
        push ds
        push 0B800h
        pop ds
        xor si, si
        xor ax, ax
        mov cx, 2000
.hash:
        rol ax, 1
        xor ax, [si]
        add si, 2
        loop .hash
        pop ds
        mov [records + di + 4], ax
        shl bx, 1
        mov ax, [keys + bx]
        test ax, ax
        js .extended
        mov cl, al
        xor ch, ch
        jmp .put
.extended:
        neg ax
        mov ch, al
        xor cl, cl
.put:
        mov ah, 05h
        int 16h
        inc word [sent]
        mov byte [waiting], 1
.done:
        pop es
        pop ds
        popa
        iret

resident_end:

init:
        cld
        call TerminateTail
        call ReadNumber         ; SETTLE
        jc fail
        mov [settle], ax
        call NextWord           ; FILE
        jc fail
        mov ax, 3D00h
        int 21h
        jc fail
        mov bx, ax
        mov dx, text
        mov cx, 4000
        mov ah, 3Fh
        int 21h
        jc fail
        mov di, ax
        mov byte [text + di], 0
        mov ah, 3Eh
        int 21h
        mov si, text
        mov di, keys
.key:
        call ReadNumber
        jc .read
        cmp di, keys + 2 * kMaxKeys
        jae fail
        stosw
        inc word [key_count]
        jmp .key
.read:
        mov ax, 351Ch
        int 21h
        mov [old_1c], bx
        mov [old_1c + 2], es
        mov ax, 3510h
        int 21h
        mov [old_10], bx
        mov [old_10 + 2], es
        mov ax, 251Ch
        mov dx, TimerHook
        int 21h
        mov ax, 2510h
        mov dx, VideoHook
        int 21h
        mov es, [2Ch]           ; the environment is not needed
        mov ah, 49h
        int 21h
        mov dx, (resident_end - start + 100h + 15) / 16
        mov ax, 3100h
        int 21h
fail:
        mov ax, 4C01h
        int 21h

%include "tail.inc"

text:
