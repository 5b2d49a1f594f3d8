# The replacements' entry points. Each "nothing to say" replacement jumps on
# through its word of mx_replacement_targets, touching no register and no
# stack; the input update calls the game's own first, then the frame driver's
# rule, and returns the game's result.

    .data
    .p2align 3
    .globl mx_replacement_targets
mx_replacement_targets:
    .fill 18, 8, 0

    .text

.macro tail_jump name, index
    .globl \name
    .p2align 4
\name:
    jmp *mx_replacement_targets+8*\index(%rip)
.endm

    tail_jump mx_intercept_action_value_stub, 0
    tail_jump mx_intercept_action_value_b_stub, 1
    tail_jump mx_intercept_action_value_c_stub, 2
    tail_jump mx_intercept_pressed_bit, 3
    tail_jump mx_intercept_pad_button, 4
    tail_jump mx_intercept_left_trigger, 5
    tail_jump mx_intercept_right_trigger, 6
    tail_jump mx_intercept_first_stick, 7
    tail_jump mx_intercept_second_stick, 8
    tail_jump mx_catch_hidden_mapping_stub, 10
    tail_jump mx_steer_world_map_stub, 11
    tail_jump mx_intercept_map_cursor, 12
    tail_jump mx_capture_equip_call, 13
    tail_jump mx_intercept_look, 16
    tail_jump mx_hold_vehicle_camera, 17

# The game's input update with its (at most four) register arguments as they
# came, then the frame driver's input-update rule (Windows x64 convention on
# every platform: shadow space, 16-byte alignment at the call).
    .globl mx_intercept_input_update
    .p2align 4
mx_intercept_input_update:
    sub $0x28, %rsp
    call *mx_replacement_targets+8*9(%rip)
    mov %rax, 0x20(%rsp)
    call mx_after_input_update
    mov 0x20(%rsp), %rax
    add $0x28, %rsp
    ret
